#include "model/download_job.h"

#include <gtest/gtest.h>

#include "config/site_rules.h"
#include "model/category_tree.h"
#include "model/recording_sink.h"

namespace fetchora {
namespace {

class DownloadJobTest : public ::testing::Test {
protected:
    DownloadJobTest() { job.notifyWindow = &sink; }

    test::RecordingSink sink;
    DownloadJob job;
};

TEST_F(DownloadJobTest, SetUrlMovesCredentialsOutOfTheStoredUrl)
{
    job.editTexts().location = "http://old/location";
    ASSERT_TRUE(job.SetUrl("ftp://bob:s3cr%40t@ftp.example.org/pub/f.tgz"));
    EXPECT_EQ(job.url, "ftp://ftp.example.org/pub/f.tgz");
    EXPECT_EQ(job.userName(), "bob");
    EXPECT_EQ(job.password(), "s3cr@t");
    EXPECT_TRUE(job.optionFlags & kOptUseLogin);
    EXPECT_EQ(job.defaultName(), "f.tgz");
    EXPECT_TRUE(job.location().empty());
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].message, 1224u);
    EXPECT_EQ(sink.messages[0].wParam, reinterpret_cast<uintptr_t>(&job));
    EXPECT_EQ(sink.messages[0].lParam, 11);
}

TEST_F(DownloadJobTest, SetUrlKeepsANonDefaultPortWhenRebuilding)
{
    ASSERT_TRUE(job.SetUrl("http://u:p@Host:8080/dl/a.zip?x=1"));
    EXPECT_EQ(job.url, "http://Host:8080/dl/a.zip?x=1");
    ASSERT_TRUE(job.SetUrl("http://u:p@host:80/a.zip"));
    EXPECT_EQ(job.url, "http://host/a.zip");
}

TEST_F(DownloadJobTest, SetUrlStoresAPlainUrlAsGiven)
{
    ASSERT_TRUE(job.SetUrl("HTTP://Mixed.Case/Path/File.ZIP#frag"));
    EXPECT_EQ(job.url, "HTTP://Mixed.Case/Path/File.ZIP#frag");
    EXPECT_FALSE(job.optionFlags & kOptUseLogin);
    EXPECT_EQ(job.defaultName(), "File.ZIP");
}

TEST_F(DownloadJobTest, SetUrlKeepsTheTrailingBlankOfAnFtpNameAcrossReparsing)
{
    ASSERT_TRUE(job.SetUrl("ftp://h/pub/name "));
    EXPECT_EQ(job.url, "ftp://h/pub/name%20");
    ASSERT_TRUE(job.RebuildUrlEntries());
    EXPECT_EQ(job.GetUrl(0)->object, "/pub/name%20");
    EXPECT_EQ(job.defaultName(), "name ");
}

TEST_F(DownloadJobTest, SetUrlRefusesUnusableUrlsAndChangesNothing)
{
    ASSERT_TRUE(job.SetUrl("http://h/keep.zip"));
    sink.messages.clear();
    for (const char* bad : {"pnm://h/clip.rm", "gopher://h/x", "no url at all", "", "http://h:99999/x"}) {
        EXPECT_FALSE(job.SetUrl(bad)) << bad;
        EXPECT_EQ(job.url, "http://h/keep.zip");
        EXPECT_EQ(job.defaultName(), "keep.zip");
    }
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(DownloadJobTest, SettersPostTheirChangeMasks)
{
    job.SetFileSize(1000);
    job.SetRemoteFileTime(1700000000);
    job.SetResumable(true);
    job.SetComment("note");
    job.SetSplitCount(3, 10);
    job.SetStartMode(StartMode::Schedule);
    job.SetFileName("renamed.bin");
    job.SetState(JobState::Failed);
    job.SetState(JobState::Completed);
    job.SetSaveFolder("/elsewhere");
    job.SetSaveFolder("/elsewhere");  // unchanged: no message
    EXPECT_EQ(sink.masks(), (std::vector<intptr_t>{4, 4, 8, 1024, 32, 2048, 2, 2048, 10240, 2}));
    for (const auto& m : sink.messages)
        EXPECT_EQ(m.wParam, reinterpret_cast<uintptr_t>(&job));
}

TEST_F(DownloadJobTest, CategoriesDoNotPostFolderChanges)
{
    job.nodeFlags = kNodeCategory;
    job.SetSaveFolder("/cat");
    EXPECT_EQ(job.saveFolder, "/cat");
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(DownloadJobTest, SetStateWithoutNotifyPostsNothingButMarksCompletedData)
{
    job.SetState(JobState::Completed, false);
    EXPECT_TRUE(job.hasData);
    EXPECT_EQ(job.GetState(), JobState::Completed);
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(DownloadJobTest, SetStateChangesOnlyTheLowByte)
{
    job.state = 0xAB00 | 2;
    job.SetState(JobState::Failed);
    EXPECT_EQ(job.state, 0xAB08u);
}

TEST_F(DownloadJobTest, SizeTimeAndResumeSetTheirKnownBits)
{
    job.SetFileSize(5);
    job.SetRemoteFileTime(7);
    EXPECT_EQ(job.optionFlags & (kOptSizeKnown | kOptFileTimeKnown), kOptSizeKnown | kOptFileTimeKnown);
    job.SetResumable(true);
    EXPECT_EQ(job.optionFlags & (kOptResumable | kOptResumeKnown), kOptResumable | kOptResumeKnown);
    job.SetResumable(false);
    EXPECT_EQ(job.optionFlags & (kOptResumable | kOptResumeKnown), kOptResumeKnown);
}

TEST_F(DownloadJobTest, SplitCountIsClampedToOneAndTheParallelMaximum)
{
    struct Case {
        int32_t n;
        int32_t maxParallel;
        int32_t stored;
    };
    for (const Case& c :
         {Case{0, 10, 1}, Case{-4, 10, 1}, Case{50, 10, 10}, Case{7, 10, 7}, Case{50, 40, 30}, Case{3, 0, 1}}) {
        job.SetSplitCount(c.n, c.maxParallel);
        EXPECT_EQ(job.splitCount, c.stored) << c.n << " max " << c.maxParallel;
    }
}

TEST_F(DownloadJobTest, StartModeRearmsOnlyWaitingOrFailedJobs)
{
    struct Case {
        JobState before;
        JobState after;
    };
    for (const Case& c :
         {Case{JobState::Failed, JobState::Ready}, Case{JobState::Ready, JobState::Ready},
          Case{JobState::Completed, JobState::Completed}, Case{JobState::Downloading, JobState::Downloading}}) {
        job.SetState(c.before, false);
        job.SetStartMode(StartMode::Immediately);
        EXPECT_EQ(job.GetState(), c.after);
        EXPECT_EQ(job.startMode, StartMode::Immediately);
    }
}

TEST_F(DownloadJobTest, QueuedMeansReadyAndNotManualOrDownloading)
{
    struct Case {
        JobState state;
        StartMode mode;
        bool queued;
    };
    const Case cases[] = {
        {JobState::Ready, StartMode::Manual, false},          {JobState::Ready, StartMode::Immediately, true},
        {JobState::Ready, StartMode::Schedule, true},         {JobState::Downloading, StartMode::Manual, true},
        {JobState::Completed, StartMode::Immediately, false}, {JobState::Failed, StartMode::Immediately, false},
    };
    for (const Case& c : cases) {
        job.SetState(c.state, false);
        job.startMode = c.mode;
        EXPECT_EQ(job.IsQueued(), c.queued);
    }
}

TEST_F(DownloadJobTest, SetCompletedReplacesTheRanges)
{
    job.completedRanges = {{10, 20, 0, 0}, {30, 40, 0, 0}};
    job.SetCompleted(100);
    ASSERT_EQ(job.completedRanges.size(), 1u);
    EXPECT_EQ(job.completedRanges[0], (CompletedRange{0, 100, 0, 0}));
    EXPECT_EQ(job.completedBytes, 100);
    job.SetCompleted(0);
    EXPECT_TRUE(job.completedRanges.empty());
    EXPECT_EQ(job.completedBytes, 0);
}

TEST_F(DownloadJobTest, StoredFormatFlagsFollowSizeAndStreamMarker)
{
    EXPECT_EQ(job.StorageFormatFlags() & 0x0D, 0x0Du);

    job.SetFileSize(2147483646);
    EXPECT_FALSE(job.StorageFormatFlags() & kFmtRange64);
    job.SetFileSize(2147483647);
    EXPECT_TRUE(job.StorageFormatFlags() & kFmtRange64);
    job.SetFileSize(3000000000);
    EXPECT_TRUE(job.StorageFormatFlags() & kFmtRange64);

    job.formatFlags = kFmtTempFile | kFmtRange64 | kFmtStreamRanges;
    job.optionFlags &= ~kOptSizeKnown;
    EXPECT_EQ(job.StorageFormatFlags(), kFmtNewRecord | kFmtTempFile) << "stale bits are recomputed";
    job.streamMarker = 1;
    EXPECT_TRUE(job.StorageFormatFlags() & kFmtStreamRanges);
}

TEST_F(DownloadJobTest, AnUnsizedDownloadPastTwoGibibytesStillStoresWideRanges)
{
    job.completedRanges = {{0, 2147483647, 0, 0}};
    EXPECT_FALSE(job.StorageFormatFlags() & kFmtRange64);
    job.completedRanges = {{0, 2147483648LL, 0, 0}};
    EXPECT_TRUE(job.StorageFormatFlags() & kFmtRange64);
}

TEST_F(DownloadJobTest, PathsJoinFolderAndDisplayName)
{
    job.SetUrl("http://h/pub/file.zip");
    job.saveFolder = "/home/u/Downloads";
    EXPECT_EQ(job.GetDisplayName(), "file.zip");
    EXPECT_EQ(job.GetLocalPath(), "/home/u/Downloads/file.zip");
    EXPECT_EQ(job.GetTempPath(), "/home/u/Downloads/file.zip.kx!");
    job.saveFolder = "/home/u/Downloads/";
    job.SetFileName("mine.zip");
    EXPECT_EQ(job.GetLocalPath(), "/home/u/Downloads/mine.zip");

    job.formatFlags |= kFmtTempFile;
    EXPECT_EQ(job.GetWorkingPath(), job.GetTempPath());
    job.SetState(JobState::Completed, false);
    EXPECT_EQ(job.GetWorkingPath(), job.GetLocalPath());
    job.formatFlags &= ~kFmtTempFile;
    job.SetState(JobState::Ready, false);
    EXPECT_EQ(job.GetWorkingPath(), job.GetLocalPath());
}

TEST_F(DownloadJobTest, FileNameEqualToTheDefaultNameIsStoredEmpty)
{
    job.SetUrl("http://h/a.zip");
    ASSERT_TRUE(job.SetFileName("b.zip"));
    EXPECT_EQ(job.fileName, "b.zip");
    ASSERT_TRUE(job.SetFileName("a.zip"));
    EXPECT_EQ(job.fileName, "");
    job.SetFileName("b.zip");
    ASSERT_TRUE(job.SetFileName(""));
    EXPECT_EQ(job.fileName, "");
    EXPECT_EQ(job.GetDisplayName(), "a.zip");
}

TEST_F(DownloadJobTest, DefaultNameFollowsTheUrlAndARedirectUntilTheUrlIsSetAgain)
{
    // Worked out when asked: a URL changed directly (as a load does) gives
    // its own name at once.
    job.url = "http://h/dir/first.iso";
    EXPECT_EQ(job.defaultName(), "first.iso");
    job.url = "http://h/dir/";
    EXPECT_EQ(job.GetDisplayName(), "index.htm");
    job.url = "not a url";
    EXPECT_EQ(job.defaultName(), "");

    ASSERT_TRUE(job.SetUrl("http://h/get.php?id=7"));
    job.SetRedirectedName("real.tar.gz");
    job.saveFolder = "/d";
    EXPECT_EQ(job.defaultName(), "real.tar.gz");
    EXPECT_EQ(job.GetLocalPath(), "/d/real.tar.gz");
    // The redirected name counts as the default one for a rename.
    ASSERT_TRUE(job.SetFileName("real.tar.gz"));
    EXPECT_EQ(job.fileName, "");
    ASSERT_TRUE(job.SetUrl("http://h/other.zip"));
    EXPECT_EQ(job.defaultName(), "other.zip") << "a new URL forgets the redirect's name";
}

TEST_F(DownloadJobTest, SanitizingTheDisplayNameStoresTheSafeName)
{
    job.SetUrl("http://h/a.zip");
    EXPECT_FALSE(job.SanitizeDisplayName());
    EXPECT_EQ(job.fileName, "");
    job.fileName = "what?:now";  // as a stored record may carry it
    EXPECT_TRUE(job.SanitizeDisplayName());
    EXPECT_EQ(job.fileName, "what__now");
}

TEST_F(DownloadJobTest, UrlEntriesHoldMainUrlWithLoginThenUsableAlternates)
{
    job.SetUrl("ftp://bob:pw@main.example/f.iso");
    job.referer = "http://ref.example/";
    job.alternateUrls
        = {{"http://mirror1/f.iso", 0}, {"garbage", 1}, {"pnm://x/f", 2}, {"ftp://alice:x@mirror2:2121/f.iso", 3}};
    ASSERT_TRUE(job.RebuildUrlEntries());
    ASSERT_EQ(job.run().urlEntries.size(), 3u);
    EXPECT_EQ(job.GetUrl(0)->host, "main.example");
    EXPECT_EQ(job.GetUrl(0)->userName, "bob");
    EXPECT_EQ(job.GetUrl(0)->password, "pw");
    EXPECT_EQ(job.GetUrl(0)->referer, "http://ref.example/");
    EXPECT_EQ(job.GetUrl(1)->host, "mirror1");
    EXPECT_EQ(job.GetUrl(1)->userName, "") << "the main login is not sent to mirrors";
    EXPECT_EQ(job.GetUrl(2)->userName, "alice");
    EXPECT_EQ(job.GetUrl(2)->port, 2121);
    EXPECT_EQ(job.GetUrl(3), nullptr);

    job.optionFlags &= ~kOptUseLogin;
    ASSERT_TRUE(job.RebuildUrlEntries());
    EXPECT_EQ(job.GetUrl(0)->userName, "");

    job.url = "broken";
    EXPECT_FALSE(job.RebuildUrlEntries());
    EXPECT_TRUE(job.run().urlEntries.empty());
}

TEST_F(DownloadJobTest, SiteRuleLoginsFillEntriesThatHaveNone)
{
    SiteRuleList rules;
    SiteRule login;
    login.urlMask = "HTTP://Mirror1/";
    login.userName = "site-user";
    login.password = "site-pw";
    login.flags = kSiteDefaultFlags | kSiteLogin;
    rules.AddSiteRule(login);
    SiteRule withoutFlag = login;
    withoutFlag.urlMask = "http://mirror3/";
    withoutFlag.flags = kSiteDefaultFlags;
    rules.AddSiteRule(withoutFlag);
    SiteRule mainSite = login;
    mainSite.urlMask = "ftp://main.example/";
    rules.AddSiteRule(mainSite);

    job.SetUrl("ftp://bob:pw@main.example/f.iso");
    job.alternateUrls = {{"http://mirror1/f.iso", 0}, {"http://mirror3/f.iso", 1}, {"http://mirror1:8080/f", 2}};
    ASSERT_TRUE(job.RebuildUrlEntries(&rules));
    ASSERT_EQ(job.run().urlEntries.size(), 4u);
    EXPECT_EQ(job.GetUrl(0)->userName, "bob") << "the job's own login wins over its site's";
    EXPECT_EQ(job.GetUrl(1)->userName, "site-user");
    EXPECT_EQ(job.GetUrl(1)->password, "site-pw");
    EXPECT_EQ(job.GetUrl(2)->userName, "") << "a rule without the login flag keeps its login to itself";
    EXPECT_EQ(job.GetUrl(3)->userName, "") << "another port is another site";

    // Without a login of its own the main URL takes the site's.
    job.optionFlags &= ~kOptUseLogin;
    ASSERT_TRUE(job.RebuildUrlEntries(&rules));
    EXPECT_EQ(job.GetUrl(0)->userName, "site-user");
}

TEST_F(DownloadJobTest, RecheckNeedsACompletedJobOfKnownSize)
{
    EXPECT_FALSE(job.MarkForRecheck());
    job.SetState(JobState::Completed, false);
    EXPECT_FALSE(job.MarkForRecheck());
    job.SetFileSize(100);
    job.startMode = StartMode::Manual;
    sink.messages.clear();
    ASSERT_TRUE(job.MarkForRecheck());
    EXPECT_TRUE(job.optionFlags & kOptRecheck);
    EXPECT_EQ(job.GetState(), JobState::Ready);
    EXPECT_EQ(job.startMode, StartMode::Immediately);
    EXPECT_EQ(sink.masks(), (std::vector<intptr_t>{2048}));
}

TEST(DownloadJobAfterLoad, ADownloadingJobComesBackReady)
{
    DownloadJob job;
    job.state = 0x1200 | static_cast<uint32_t>(JobState::Downloading);
    job.AfterLoad(10, false);
    EXPECT_EQ(job.state, 0x1200u | static_cast<uint32_t>(JobState::Ready));
    job.SetState(JobState::Completed, false);
    job.AfterLoad(10, false);
    EXPECT_EQ(job.GetState(), JobState::Completed);
}

TEST(DownloadJobAfterLoad, DamagedRangesAreCleanedAndCounted)
{
    DownloadJob job;
    job.completedRanges = {{500, 600, 0, 0}, {0, 100, 0, 0},   {50, 150, 0, 0}, {150, 200, 0, 0},
                           {300, 300, 0, 0}, {400, 350, 0, 0}, {520, 580, 0, 0}};
    job.AfterLoad(10, false);
    EXPECT_EQ(job.completedRanges, (std::vector<CompletedRange>{{0, 200, 0, 0}, {500, 600, 0, 0}}));
    EXPECT_EQ(job.completedBytes, 300);
    EXPECT_TRUE(job.hasData);

    DownloadJob empty;
    empty.completedRanges = {{7, 7, 0, 0}};
    empty.AfterLoad(10, false);
    EXPECT_TRUE(empty.completedRanges.empty());
    EXPECT_FALSE(empty.hasData);
}

TEST(DownloadJobAfterLoad, StartModeFollowsTheAutomaticStartSettingAndSplitIsClamped)
{
    struct Case {
        StartMode stored;
        bool startUnfinished;
        StartMode loaded;
    };
    const Case cases[] = {
        {StartMode::Manual, true, StartMode::Immediately}, {StartMode::Immediately, false, StartMode::Manual},
        {StartMode::Manual, false, StartMode::Manual},     {StartMode::Immediately, true, StartMode::Immediately},
        {StartMode::Schedule, false, StartMode::Schedule},
    };
    for (const Case& c : cases) {
        DownloadJob job;
        job.startMode = c.stored;
        job.splitCount = 20;
        job.AfterLoad(10, c.startUnfinished);
        EXPECT_EQ(job.startMode, c.loaded);
        EXPECT_EQ(job.splitCount, 10);
    }
    DownloadJob zero;
    zero.splitCount = 0;
    zero.AfterLoad(10, false);
    EXPECT_EQ(zero.splitCount, 1);
}

JobDefaults sampleDefaults()
{
    JobDefaults d;
    d.categoryId = 5;
    d.splitCount = 4;
    d.maxParallelNum = 10;
    d.httpProxyId = 1;
    d.ftpProxyId = 2;
    d.streamProxyId = 3;
    d.startMode = StartMode::Schedule;
    d.userName = "user";
    d.password = "pass";
    d.referer = "http://ref/";
    d.login = 0x1 | 0x10 | 0x40;
    d.findAlternateUrls = false;
    d.useTempFile = true;
    d.defaultDownloadFolder = "/dl";
    return d;
}

TEST(DownloadJobDefaults, NewJobTakesEveryDefault)
{
    DownloadJob job;
    job.ApplyDefaults(NodeKind::Job, sampleDefaults(), nullptr, 1700000000);
    EXPECT_EQ(job.categoryId, 5);
    EXPECT_EQ(job.splitCount, 4);
    EXPECT_EQ(job.httpProxyId, 1);
    EXPECT_EQ(job.ftpProxyId, 2);
    EXPECT_EQ(job.streamProxyId, 3);
    EXPECT_EQ(job.startMode, StartMode::Schedule);
    EXPECT_EQ(job.userName(), "user");
    EXPECT_EQ(job.password(), "pass");
    EXPECT_EQ(job.referer, "http://ref/");
    EXPECT_EQ(job.optionFlags, kOptUseLogin | kOptNoMirrorSearch | kOptFtpSubdirectories | kOptFtpCreateSubdirectories);
    EXPECT_EQ(job.GetState(), JobState::Ready);
    EXPECT_EQ(job.createTime, 1700000000);
    EXPECT_EQ(job.completeTime, -1);
    EXPECT_EQ(job.remoteFileTime, -1);
    EXPECT_EQ(job.fileSize, -1);
    EXPECT_EQ(job.formatFlags, 15u);
    EXPECT_FALSE(job.IsCategory());
    EXPECT_EQ(job.saveFolder, "/dl") << "no tree: the default download folder";
}

TEST(DownloadJobDefaults, LoginBitsAndTemporaryFileSwitch)
{
    JobDefaults d = sampleDefaults();
    d.login = 0xFF0;  // the stored default: login switch off, all three job switches on
    d.findAlternateUrls = true;
    d.useTempFile = false;
    d.splitCount = 50;
    DownloadJob job;
    job.ApplyDefaults(NodeKind::Job, d, nullptr, 0);
    EXPECT_EQ(job.optionFlags, kOptFtpSubdirectories | kOptFtpCreateSubdirectories | kOptCreateCategory);
    EXPECT_EQ(job.formatFlags, 13u);
    EXPECT_EQ(job.splitCount, 10);
}

TEST(DownloadJobDefaults, FolderComesFromPathThenCategoryThenDownloaded)
{
    CComPtrTree tree;
    auto root = std::make_unique<DownloadJob>();
    root->nodeFlags = kNodeCategory;
    root->kind = static_cast<uint32_t>(CategoryKind::Root);
    DownloadJob* rootNode = tree.Insert(nullptr, std::move(root));
    auto done = std::make_unique<DownloadJob>();
    done->nodeFlags = kNodeCategory;
    done->kind = static_cast<uint32_t>(CategoryKind::Downloaded);
    done->saveFolder = "/dl/done";
    DownloadJob* doneNode = tree.Insert(rootNode, std::move(done));
    auto music = std::make_unique<DownloadJob>();
    music->nodeFlags = kNodeCategory;
    music->saveFolder = "/dl/music";
    DownloadJob* musicNode = tree.Insert(doneNode, std::move(music));
    auto empty = std::make_unique<DownloadJob>();
    empty->nodeFlags = kNodeCategory;
    DownloadJob* emptyNode = tree.Insert(doneNode, std::move(empty));

    struct Case {
        int32_t categoryId;
        const char* path;
        int32_t expectedCategory;
        const char* expectedFolder;
    };
    const Case cases[] = {
        {musicNode->id, "/chosen", musicNode->id, "/chosen"},
        {musicNode->id, "", musicNode->id, "/dl/music"},
        {99, "", doneNode->id, "/dl/done"},
        {emptyNode->id, "", emptyNode->id, "/dl"},
    };
    for (const Case& c : cases) {
        JobDefaults d = sampleDefaults();
        d.categoryId = c.categoryId;
        d.path = c.path;
        DownloadJob job;
        job.ApplyDefaults(NodeKind::Job, d, &tree, 0);
        EXPECT_EQ(job.categoryId, c.expectedCategory) << c.categoryId;
        EXPECT_EQ(job.saveFolder, c.expectedFolder) << c.categoryId;
    }
}

TEST(DownloadJobDefaults, CategoryRecordIsFlaggedAndGetsNoFolder)
{
    DownloadJob category;
    category.ApplyDefaults(NodeKind::Category, sampleDefaults(), nullptr, 0);
    EXPECT_TRUE(category.IsCategory());
    EXPECT_EQ(category.saveFolder, "");
    category.name = "Music";
    EXPECT_EQ(category.GetDisplayName(), "Music");
}

TEST(CComPtrNode, MarkerBitHasItsOwnSwitch)
{
    DownloadJob node;
    node.nodeFlags = kNodeCategory;
    node.SetMarker(true);
    EXPECT_TRUE(node.TestMarker());
    EXPECT_EQ(node.nodeFlags, kNodeCategory | kNodeMarker);
    node.SetMarker(false);
    EXPECT_FALSE(node.TestMarker());
    EXPECT_TRUE(node.IsCategory());
}

TEST(JobTexts, ARecordWithoutTextsKeepsNoPartAndReadsThemEmpty)
{
    DownloadJob job;
    EXPECT_FALSE(job.hasTexts());
    EXPECT_EQ(job.comment(), "");
    EXPECT_EQ(job.lastError(), "");
    EXPECT_TRUE(job.userName().empty());
    job.clearLastError();
    job.SetComment("");
    EXPECT_FALSE(job.hasTexts()) << "reading or emptying a text makes no part";
    ASSERT_TRUE(job.SetUrl("http://example.com/a.bin"));
    EXPECT_FALSE(job.hasTexts()) << "a URL without a login makes no part";

    ASSERT_TRUE(job.SetUrl("ftp://anna:pw@example.com/b.bin"));
    ASSERT_TRUE(job.hasTexts());
    EXPECT_EQ(job.userName(), "anna");
    EXPECT_EQ(job.password(), "pw");
    job.editTexts().lastError = "HTTP 404 Not Found";
    job.clearLastError();
    EXPECT_EQ(job.lastError(), "");
    EXPECT_EQ(job.userName(), "anna") << "clearing the error leaves the login";

    // A copy of the record's texts shares them; changing the job's leaves the copy.
    const JobTexts kept = job.texts();
    job.SetComment("new");
    EXPECT_EQ(kept.comment, "");
    EXPECT_EQ(job.comment(), "new");
}

}  // namespace
}  // namespace fetchora
