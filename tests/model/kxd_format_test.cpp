#include "model/kxd_format.h"

#include <gtest/gtest.h>
#include <string>

#include "model/category_tree.h"
#include "model/job_database.h"
#include "model/kxd_fixture.h"
#include "model/recording_sink.h"

namespace fetchora {
namespace {

KxdLoadOptions loadOptions(bool startUnfinished = true)
{
    KxdLoadOptions options;
    options.startUnfinishedJobs = startUnfinished;
    options.defaults.maxParallelNum = 10;
    options.defaults.referer = "http://default.referer/";
    options.defaults.ftpProxyId = 9;
    options.now = 1234;
    return options;
}

// Every field the file keeps, compared one by one.
void expectSameStoredFields(const DownloadJob& a, const DownloadJob& b)
{
    SCOPED_TRACE("node " + std::to_string(a.id));
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.imageIndex, b.imageIndex);
    EXPECT_EQ(a.nodeFlags, b.nodeFlags);
    EXPECT_EQ(a.parent() ? a.parent()->id : -1, b.parent() ? b.parent()->id : -1);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.saveFolder, b.saveFolder);
    if (a.IsCategory()) {
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.formatFlags, b.formatFlags);
        return;
    }
    EXPECT_EQ(KxdFormatFlags(a), KxdFormatFlags(b));
    EXPECT_EQ(a.url, b.url);
    EXPECT_EQ(a.optionFlags, b.optionFlags);
    EXPECT_EQ(a.userName(), b.userName());
    EXPECT_EQ(a.password(), b.password());
    EXPECT_EQ(a.categoryId, b.categoryId);
    EXPECT_EQ(a.fileName, b.fileName);
    EXPECT_EQ(a.splitCount, b.splitCount);
    EXPECT_EQ(a.comment(), b.comment());
    EXPECT_EQ(a.httpProxyId, b.httpProxyId);
    EXPECT_EQ(a.ftpProxyId, b.ftpProxyId);
    EXPECT_EQ(a.streamProxyId, b.streamProxyId);
    EXPECT_EQ(a.startMode, b.startMode);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.fileSize, b.fileSize);
    EXPECT_EQ(a.location(), b.location());
    EXPECT_EQ(a.remoteFileTime, b.remoteFileTime);
    EXPECT_EQ(a.createTime, b.createTime);
    EXPECT_EQ(a.completeTime, b.completeTime);
    EXPECT_EQ(a.referer, b.referer);
    EXPECT_EQ(a.totalTime, b.totalTime);
    EXPECT_EQ(a.alternateUrls, b.alternateUrls);
    EXPECT_EQ(a.completedRanges, b.completedRanges);
    EXPECT_EQ(a.completedBytes, b.completedBytes);
}

class KxdFormatTest : public ::testing::Test {
protected:
    // A job under parent (default: Download); a parent may be a job too.
    DownloadJob* addJob(const std::string& url, DownloadJob* parent = nullptr)
    {
        auto job = doc.NewRecord(NodeKind::Job, JobDefaults{}, 500);
        EXPECT_TRUE(job->SetUrl(url));
        return doc.tree().Insert(parent ? parent : doc.downloading(), std::move(job));
    }

    // A tree of one job at top level, so that its record ends the file.
    DownloadJob* soloJob(const std::string& url)
    {
        doc.DeleteContents();
        auto job = doc.NewRecord(NodeKind::Job, JobDefaults{}, 500);
        EXPECT_TRUE(job->SetUrl(url));
        return doc.tree().Insert(nullptr, std::move(job));
    }

    static const DownloadJob* findByUrl(const CComPtrTree& tree, std::string_view url)
    {
        for (const DownloadJob* node : tree.nodes()) {
            if (!node->IsCategory() && node->url == url)
                return node;
        }
        return nullptr;
    }

    // A tree that uses every stored field, every offset width, stream
    // ranges and every string length form.
    void buildFullTree()
    {
        doc.OnNewDocument("");
        DownloadJob* software = doc.AddCategory("Software \xE4", "/data/software", doc.downloaded());
        software->formatFlags = 0x0F;

        DownloadJob* a = addJob("http://example.com/files/a.zip");
        a->optionFlags = kOptResumable | kOptResumeKnown | kOptUseLogin | kOptFileTimeKnown | kOptSizeKnown
            | kOptFtpSubdirectories | kOptCreateCategory | kOptFtpExtra;
        a->editTexts().userName = "user \xE9";
        a->editTexts().password = std::string(255, 'p');  // the three-byte length form
        a->categoryId = software->id;
        a->fileName = "renamed.zip";
        a->splitCount = 7;
        a->saveFolder = "C:\\Downloads\\x";
        a->editTexts().comment = std::string(70000, 'c');  // the seven-byte form
        a->httpProxyId = 3;
        a->ftpProxyId = 17;
        a->streamProxyId = 200;
        a->startMode = StartMode::Schedule;
        a->state = static_cast<uint32_t>(JobState::Failed) | 0x1200;
        a->fileSize = 2147483646;  // the largest size kept in 32 bits
        a->editTexts().location = std::string(65533, 'l');  // the largest three-byte form
        a->remoteFileTime = 1600000000;
        a->createTime = 1600000100;
        a->completeTime = -1;
        a->referer = std::string(65534, 'r');  // the smallest seven-byte form
        a->totalTime = 3600;
        a->alternateUrls = {{"http://mirror1.example.com/a.zip", 1}, {"ftp://mirror2.example.com/a.zip", -5}};
        a->completedRanges = {{0, 4096, 0, 0}, {1000000, 2147483646, 0, 0}};
        a->formatFlags |= kFmtTempFile;

        DownloadJob* big = addJob("https://example.com/big.iso");
        big->SetFileSize(5LL << 30);
        big->completedRanges = {{0, 1, 0, 0}, {(4LL << 30) + 7, (5LL << 30), 0, 0}};
        big->state = static_cast<uint32_t>(JobState::Ready);
        big->startMode = StartMode::Manual;

        DownloadJob* unknownSize = addJob("ftp://ftp.example.com/pub/stream.bin");
        unknownSize->completedRanges = {{3000000000LL, 3000000100LL, 0, 0}};

        DownloadJob* stream = addJob("rtsp://media.example.com/show");
        stream->streamMarker = 1;
        stream->completedRanges = {{0, 100, 0, 9}, {200, 300, 19, 29}, {400, 500, 39, 0xFFFFFFF0u}};

        DownloadJob* done = addJob("http://example.com/done.txt", software);
        done->SetFileSize(12);
        done->completedRanges = {{0, 12, 0, 0}};
        done->state = static_cast<uint32_t>(JobState::Completed);
        done->completeTime = 1700000000;

        DownloadJob* nested = addJob("http://example.com/under-a-job.bin", a);
        nested->imageIndex = 9;
        nested->nodeFlags |= kNodeMarker;

        doc.tree().selected1 = software;
        doc.tree().selected2 = big;
        for (DownloadJob* node : doc.tree().nodes())
            node->AfterLoad(10, false);
    }

    JobLock lock;
    CZoviradDoc doc{lock};
};

TEST_F(KxdFormatTest, HandAssembledFileLoadsWithEveryValueInPlace)
{
    test::RecordingSink sink;
    doc.SetNotifyWindow(&sink);
    const KxdLoadReport report = LoadTree(test::handAssembledDatabase(), doc, loadOptions());
    EXPECT_TRUE(report.signature);
    EXPECT_FALSE(report.damaged());
    EXPECT_EQ(report.declaredNodes, 4);
    EXPECT_EQ(report.nodesRead, 4u);
    EXPECT_TRUE(sink.messages.empty()) << "loading posts no change messages";

    CComPtrTree& tree = doc.tree();
    ASSERT_EQ(tree.size(), 4u);
    DownloadJob* root = tree.nodes()[0];
    DownloadJob* download = tree.nodes()[1];
    DownloadJob* http = tree.nodes()[2];
    DownloadJob* stream = tree.nodes()[3];

    EXPECT_TRUE(root->IsCategory());
    EXPECT_EQ(root->GetCategoryKind(), CategoryKind::Root);
    EXPECT_EQ(root->parent(), nullptr);
    EXPECT_EQ(root->saveFolder, "C:\\Downloads");
    EXPECT_EQ(download->parent(), root);
    EXPECT_EQ(download->id, 2);
    EXPECT_EQ(download->imageIndex, 1);
    EXPECT_EQ(download->name, "Download");
    EXPECT_EQ(tree.selected1, download);
    EXPECT_EQ(tree.selected2, http);

    EXPECT_FALSE(http->IsCategory());
    EXPECT_EQ(http->parent(), download);
    EXPECT_EQ(http->id, 9);
    EXPECT_EQ(http->formatFlags, 0x0Fu);
    EXPECT_EQ(http->url, "http://example.com/dir/file.zip");
    EXPECT_EQ(http->defaultName(), "file.zip");
    EXPECT_EQ(http->optionFlags, 0x0303u);
    EXPECT_EQ(http->userName(), "bob");
    EXPECT_EQ(http->password(), "pw");
    EXPECT_EQ(http->categoryId, 3);
    EXPECT_EQ(http->fileName, "");
    EXPECT_EQ(http->splitCount, 4);
    EXPECT_EQ(http->saveFolder, "C:\\Downloads\\Soft");
    EXPECT_EQ(http->comment(), "note");
    EXPECT_EQ(http->httpProxyId, 2);
    EXPECT_EQ(http->startMode, StartMode::Immediately);
    EXPECT_EQ(http->state, 1u);
    EXPECT_EQ(http->fileSize, 1000);
    EXPECT_EQ(http->location(), "http://example.com/moved");
    EXPECT_EQ(http->remoteFileTime, 1000000);
    EXPECT_EQ(http->createTime, 1000001);
    EXPECT_EQ(http->completeTime, -1);
    EXPECT_EQ(http->referer, "http://example.com/");
    EXPECT_EQ(http->totalTime, 77);
    EXPECT_EQ(http->streamProxyId, 3);
    EXPECT_EQ(http->ftpProxyId, 4);
    EXPECT_EQ(http->alternateUrls, (std::vector<AlternateUrl>{{"ftp://mirror.example.com/file.zip", 7}}));
    EXPECT_EQ(http->completedRanges, (std::vector<CompletedRange>{{0, 100, 0, 0}, {500, 600, 0, 0}}));
    EXPECT_EQ(http->completedBytes, 200);
    EXPECT_TRUE(http->hasData);
    EXPECT_EQ(http->streamMarker, 0u);
    EXPECT_EQ(http->notifyWindow, &sink);

    EXPECT_EQ(stream->id, 10);
    EXPECT_EQ(stream->fileSize, 5000000000LL);
    EXPECT_EQ(stream->GetState(), JobState::Completed);
    EXPECT_EQ(stream->fileName, "clip.asf");
    EXPECT_EQ(stream->streamProxyId, 5);
    EXPECT_EQ(stream->ftpProxyId, 0);
    EXPECT_EQ(stream->streamMarker, 0xFFFFFFFFu) << "a stream record marks the job as a stream";
    EXPECT_EQ(stream->completedRanges,
              (std::vector<CompletedRange>{
                  {0, 1000, 10, 11}, {2147483648LL, 2147483700LL, 20, 21}, {4294967301LL, 4294967396LL, 40, 41}}));
    EXPECT_EQ(stream->completedBytes, 1000 + 52 + 95);
}

TEST_F(KxdFormatTest, StoringTheHandAssembledFileGivesItsBytesBack)
{
    const std::string fixture = test::handAssembledDatabase();
    LoadTree(fixture, doc, loadOptions());
    bool ok = false;
    EXPECT_EQ(StoreTree(doc.tree(), &ok), fixture);
    EXPECT_TRUE(ok);
}

TEST_F(KxdFormatTest, EveryFieldSurvivesSaveLoadSaveByteForByte)
{
    buildFullTree();
    bool ok = false;
    const std::string first = StoreTree(doc.tree(), &ok);
    ASSERT_TRUE(ok);

    JobLock otherLock;
    CZoviradDoc loaded(otherLock);
    const KxdLoadReport report = LoadTree(first, loaded, loadOptions(false));
    ASSERT_FALSE(report.damaged()) << archiveErrorText(report.error) << " at " << report.errorOffset;
    ASSERT_EQ(loaded.tree().size(), doc.tree().size());
    for (size_t i = 0; i < doc.tree().size(); ++i)
        expectSameStoredFields(*doc.tree().nodes()[i], *loaded.tree().nodes()[i]);
    const DownloadJob* nested = findByUrl(loaded.tree(), "http://example.com/under-a-job.bin");
    ASSERT_NE(nested, nullptr);
    ASSERT_NE(nested->parent(), nullptr);
    EXPECT_EQ(nested->parent()->url, "http://example.com/files/a.zip") << "a job nested under a job";
    EXPECT_EQ(loaded.tree().selected1->name, "Software \xE4");
    EXPECT_EQ(loaded.tree().selected2->url, "https://example.com/big.iso");
    EXPECT_EQ(StoreTree(loaded.tree()), first);
}

TEST_F(KxdFormatTest, OffsetWidthFollowsTheSizeAndTheRanges)
{
    struct Case {
        int64_t size;
        bool sizeKnown;
        int64_t rangeEnd;
        bool wide;
    };
    const Case cases[] = {
        {2147483646, true, 100, false},
        {2147483647, true, 100, true},
        {3000000000LL, true, 100, true},
        {-1, false, 2147483647, false},
        // Unknown size, but the data already passed 2 GiB.
        {-1, false, 2147483648LL, true},
        // A size that 32 bits cannot hold is never cut, known or not.
        {3000000000LL, false, 100, true},
    };
    for (const Case& c : cases) {
        DownloadJob* job = soloJob("http://example.com/x");
        job->fileSize = c.size;
        if (c.sizeKnown)
            job->optionFlags |= kOptSizeKnown;
        job->completedRanges = {{0, c.rangeEnd, 0, 0}};
        const std::string bytes = StoreTree(doc.tree());

        JobLock otherLock;
        CZoviradDoc loaded(otherLock);
        ASSERT_FALSE(LoadTree(bytes, loaded, loadOptions()).damaged());
        const DownloadJob* back = loaded.tree().nodes().back();
        EXPECT_EQ((back->formatFlags & kFmtRange64) != 0, c.wide) << c.size << " " << c.rangeEnd;
        EXPECT_EQ(back->fileSize, c.size);
        EXPECT_EQ(back->completedRanges, job->completedRanges);
    }
}

TEST_F(KxdFormatTest, AStreamJobWritesItsRangeCountDoubled)
{
    DownloadJob* job = soloJob("mms://media.example.com/a.asf");
    job->streamMarker = 1;
    job->completedRanges = {{0, 10, 1, 2}, {20, 30, 3, 4}, {40, 50, 5, 6}};
    const std::string bytes = StoreTree(doc.tree());
    // The record ends with the count and three entries of 4 + 4 + 4 + 4 bytes.
    KxdReader reader(std::string_view(bytes).substr(bytes.size() - 4 - 3 * 16));
    EXPECT_EQ(reader.readI32(), 6);
    EXPECT_EQ(reader.readI32(), 0);
    EXPECT_EQ(reader.readI32(), 10);
    EXPECT_EQ(reader.readU32(), 1u);
    EXPECT_EQ(reader.readU32(), 2u);
}

TEST_F(KxdFormatTest, ARecordStoredWhileDownloadingComesBackReady)
{
    LoadTree(test::handAssembledDatabase(0x0302), doc, loadOptions());
    const DownloadJob* job = doc.tree().nodes()[2];
    EXPECT_EQ(job->GetState(), JobState::Ready);
    EXPECT_EQ(job->state, 0x0301u) << "only the low byte changes";
}

TEST_F(KxdFormatTest, AnOldRecordWithoutOptionalBlocksGetsTheirDefaults)
{
    test::KxdBytes b;
    b.u8(0x48).i32(1);
    b.i32(2).i32(5).i32(6).i32(0).i32(-1).i32(0).i32(0x02);  // header; formatFlags: temporary file only
    b.str("ftp://alice:secret@ftp.example.com/pub/a.bin")  // credentials in the URL, as old records had them
        .i32(0)
        .str("")
        .str("")
        .i32(3)
        .str("")
        .i32(50)  // split count above "Max Parallel Num"
        .str("/tmp")
        .str("")
        .i16(1)  // httpProxyId 1: the FTP proxy follows the global default
        .i16(0)
        .i32(1)
        .i32(-1)
        .str("")
        .i32(1)  // one range, 32-bit, no stream positions
        .i32(10)
        .i32(20);
    const KxdLoadReport report = LoadTree(b.data, doc, loadOptions(false));
    ASSERT_FALSE(report.damaged());
    const DownloadJob* job = doc.tree().nodes()[0];
    EXPECT_EQ(job->remoteFileTime, -1);
    EXPECT_EQ(job->createTime, -1);
    EXPECT_EQ(job->completeTime, -1);
    EXPECT_EQ(job->totalTime, 0);
    EXPECT_EQ(job->ftpProxyId, 9);
    EXPECT_EQ(job->referer, "http://default.referer/");
    EXPECT_TRUE(job->alternateUrls.empty());
    EXPECT_EQ(job->url, "ftp://ftp.example.com/pub/a.bin");
    EXPECT_EQ(job->userName(), "alice");
    EXPECT_EQ(job->password(), "secret");
    EXPECT_TRUE(job->optionFlags & kOptUseLogin);
    EXPECT_EQ(job->splitCount, 10);
    EXPECT_EQ(job->completedRanges, (std::vector<CompletedRange>{{10, 20, 0, 0}}));

    // Stored again, it carries every block.
    EXPECT_EQ(KxdFormatFlags(*job), 0x0Fu);
}

TEST_F(KxdFormatTest, AUrlThatDoesNotParseIsKeptAsStored)
{
    test::KxdBytes b;
    b.u8(0x48).i32(1);
    b.i32(2).i32(5).i32(6).i32(0).i32(-1).i32(0).i32(0x0D);
    b.str("gopher://old.example.com/x").i32(0).str("").str("").i32(3).str("").i32(1).str("").str("");
    b.i16(0).i16(0).i32(1).i32(-1).str("").i32(-1).i32(-1).i32(-1).str("").i32(0).i16(0).i32(0).i32(0);
    ASSERT_FALSE(LoadTree(b.data, doc, loadOptions(false)).damaged());
    EXPECT_EQ(doc.tree().nodes()[0]->url, "gopher://old.example.com/x");
    EXPECT_EQ(StoreTree(doc.tree()), b.data);
}

// Loading a URL gives what setting it on a new record gives (credentials
// split off, blanks trimmed, the default name derived), and one that does not
// parse is kept as stored.
TEST_F(KxdFormatTest, AStoredUrlComesBackAsSettingItWouldGive)
{
    const char* const urls[] = {
        "http://example.com/dir/file.zip",
        "http://example.com/get/a%20b.tar.gz?x=1",
        "ftp://user:pw@ftp.example.com/pub/f.iso",
        "http://name@example.com/@odd.bin",
        "  http://example.com/padded.bin ",
        "ftp://ftp.example.com/trailing ",
        "http://example.com/",
        "mms://media.example.com/live",
        "gopher://old.example.com/x",
        "http://bad host/x.zip",
        "",
    };
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        test::KxdBytes b;
        b.u8(0x48).i32(1);
        b.i32(2).i32(5).i32(6).i32(0).i32(-1).i32(0).i32(0x0D);
        b.str(url).i32(0).str("").str("").i32(3).str("").i32(1).str("").str("");
        b.i16(0).i16(0).i32(1).i32(-1).str("where/it/went").i32(-1).i32(-1).i32(-1).str("").i32(0).i16(0).i32(0);
        b.i32(0);
        ASSERT_FALSE(LoadTree(b.data, doc, loadOptions()).damaged());
        const DownloadJob& loaded = *doc.tree().nodes()[0];

        DownloadJob expected;
        if (!expected.SetUrl(url))
            expected.url = url;
        EXPECT_EQ(loaded.url, expected.url);
        EXPECT_EQ(loaded.userName(), expected.userName());
        EXPECT_EQ(loaded.password(), expected.password());
        EXPECT_EQ(loaded.optionFlags & kOptUseLogin, expected.optionFlags & kOptUseLogin);
        EXPECT_EQ(loaded.defaultName(), expected.defaultName());
        EXPECT_EQ(loaded.location(), "where/it/went");
    }
}

TEST_F(KxdFormatTest, AChildJoinsTheFirstNodeWithItsParentIdAndNeverItself)
{
    test::KxdBytes b;
    b.u8(0x48).i32(5);
    b.i32(1).i32(5).i32(6).i32(1).i32(-1).i32(0).i32(13).str("first five").str("");
    b.i32(1).i32(5).i32(6).i32(1).i32(-1).i32(0).i32(13).str("second five").str("");
    b.i32(1).i32(6).i32(6).i32(1).i32(5).i32(0).i32(13).str("child").str("");
    b.i32(1).i32(9).i32(6).i32(1).i32(9).i32(0).i32(13).str("own parent").str("");
    b.i32(1).i32(10).i32(6).i32(1).i32(9).i32(0).i32(13).str("under nine").str("");
    ASSERT_FALSE(LoadTree(b.data, doc, loadOptions()).damaged());
    std::vector<std::pair<std::string, std::string>> placed;
    for (const DownloadJob* node : doc.tree().nodes())
        placed.emplace_back(node->name, node->parent() ? node->parent()->name.str() : std::string());
    EXPECT_EQ(placed,
              (std::vector<std::pair<std::string, std::string>>{{"first five", ""},
                                                                {"child", "first five"},
                                                                {"second five", ""},
                                                                {"own parent", ""},
                                                                {"under nine", "own parent"}}));
}

TEST_F(KxdFormatTest, EmptyAndReversedRangesAreDropped)
{
    test::KxdBytes b;
    b.u8(0x48).i32(1);
    b.i32(2).i32(5).i32(6).i32(0).i32(-1).i32(0).i32(0x0D);
    b.str("http://example.com/a").i32(0).str("").str("").i32(3).str("").i32(1).str("").str("");
    b.i16(0).i16(0).i32(1).i32(-1).str("").i32(-1).i32(-1).i32(-1).str("").i32(0).i16(0).i32(0);
    b.i32(4).i32(5).i32(5).i32(9).i32(3).i32(-8).i32(2).i32(30).i32(40);
    ASSERT_FALSE(LoadTree(b.data, doc, loadOptions()).damaged());
    EXPECT_EQ(doc.tree().nodes()[0]->completedRanges, (std::vector<CompletedRange>{{30, 40, 0, 0}}));
}

TEST_F(KxdFormatTest, SpecialCategoriesTakeTheCurrentLanguagesNames)
{
    JobLock otherLock;
    CZoviradDoc german(otherLock, [](uint32_t id) { return id == 61204 ? std::string("Herunterladen") : ""; });
    LoadTree(test::handAssembledDatabase(), german, loadOptions());
    EXPECT_EQ(german.tree().nodes()[1]->name, "Herunterladen");
    EXPECT_EQ(german.tree().nodes()[0]->name, "Fetchora");
}

TEST_F(KxdFormatTest, NodesWhoseParentWasNotReadYetGoToTheTopLevel)
{
    test::KxdBytes b;
    b.u8(0x48).i32(3);
    b.i32(1).i32(4).i32(6).i32(1).i32(7).i32(0).i32(13).str("orphan").str("");  // parent 7 comes later
    b.i32(1).i32(7).i32(6).i32(1).i32(0).i32(0).i32(13).str("seven").str("");  // parent 0: none
    b.i32(1).i32(8).i32(6).i32(1).i32(7).i32(0).i32(13).str("child").str("");
    ASSERT_FALSE(LoadTree(b.data, doc, loadOptions()).damaged());
    const auto& nodes = doc.tree().nodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]->parent(), nullptr);
    EXPECT_EQ(nodes[1]->parent(), nullptr);
    EXPECT_EQ(nodes[2]->parent(), nodes[1]);
}

TEST_F(KxdFormatTest, AChildStoredAfterAnotherSubtreeJoinsItsParentInTreeOrder)
{
    test::KxdBytes b;
    b.u8(0x48).i32(4);
    b.i32(1).i32(1).i32(0).i32(1).i32(-1).i32(1).i32(13).str("Fetchora").str("");
    b.i32(1).i32(2).i32(6).i32(1).i32(1).i32(0).i32(13).str("A").str("");
    b.i32(1).i32(3).i32(6).i32(1).i32(1).i32(0).i32(13).str("B").str("");
    b.i32(1).i32(4).i32(6).i32(1).i32(2).i32(0).i32(13).str("A1").str("");  // under A, stored after B
    ASSERT_FALSE(LoadTree(b.data, doc, loadOptions()).damaged());
    std::vector<std::string> order;
    for (const DownloadJob* node : doc.tree().nodes())
        order.push_back(node->name);
    EXPECT_EQ(order, (std::vector<std::string>{"Fetchora", "A", "A1", "B"}));
    EXPECT_EQ(doc.tree().FindById(4)->parent(), doc.tree().FindById(2));
    EXPECT_EQ(doc.tree().FindById(3)->prevSibling(), doc.tree().FindById(2));
}

TEST_F(KxdFormatTest, AFileWithoutTheSignatureReadsNoNodes)
{
    for (const std::string& bytes : {std::string(), std::string("G\x01\x00\x00\x00", 5)}) {
        doc.OnNewDocument("");
        const KxdLoadReport report = LoadTree(bytes, doc, loadOptions());
        EXPECT_FALSE(report.signature);
        EXPECT_FALSE(report.damaged());
        EXPECT_TRUE(doc.tree().empty());
    }
}

}  // namespace
}  // namespace fetchora
