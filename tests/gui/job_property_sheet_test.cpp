// The job's property sheet driven like a user: controls filled, OK or
// Escape pressed, and the message boxes answered by a timer once they are up.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "config/proxy_list.h"
#include "gui/job_property_sheet.h"
#include "model/category_tree.h"
#include "model/download_job.h"
#include "platform/registry.h"
#include "shell/folder_history.h"
#include "shell/shared_job_sheet.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace fetchora {
namespace {

using test::TempDir;

// Answers the message box that is modal once the event loop turns, and
// keeps its text.
void answerBox(QString* text, QMessageBox::StandardButton button = QMessageBox::Ok)
{
    QTimer::singleShot(0, [text, button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        if (text != nullptr)
            *text = box->text();
        QAbstractButton* chosen = box->button(button);
        ASSERT_NE(chosen, nullptr);
        chosen->click();
    });
}

// Where Tab goes from a widget.
QWidget* nextTabStop(QWidget* from)
{
    for (QWidget* widget = from->nextInFocusChain(); widget != from; widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isEnabled())
            return widget;
    }
    return nullptr;
}

DownloadJob* addCategory(CComPtrTree& tree, DownloadJob* parent, CategoryKind kind, const std::string& name,
                         const std::string& folder)
{
    auto category = std::make_unique<DownloadJob>();
    category->nodeFlags |= kNodeCategory;
    category->kind = static_cast<uint32_t>(kind);
    category->name = name;
    category->saveFolder = folder;
    return tree.Insert(parent, std::move(category));
}

ProxyEntry proxy(const std::string& title, uint16_t type)
{
    ProxyEntry entry;
    entry.title = title;
    entry.server = "127.0.0.1";
    entry.type = type;
    return entry;
}

// A category tree, a proxy list and a store as the program has them, and a
// job in "Downloaded".
class JobPropertySheetTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = addCategory(m_tree, nullptr, CategoryKind::Root, "Fetchora", "");
        addCategory(m_tree, m_root, CategoryKind::Downloading, "Download", "");
        m_downloaded = addCategory(m_tree, m_root, CategoryKind::Downloaded, "Downloaded", folder("done"));
        m_music = addCategory(m_tree, m_downloaded, CategoryKind::User, "Music", folder("music"));
        addCategory(m_tree, m_root, CategoryKind::Deleted, "Deleted", "");
        m_proxies.AddProxy(proxy("Direct Connection", kProxyDirect), false);
        m_proxies.AddProxy(proxy("office", kProxyHttpGet), false);
        m_proxies.AddProxy(proxy("ftpgate", kProxyFtpOpen), false);
        m_proxies.AddProxy(proxy("tunnel", kProxySocks5), false);

        ASSERT_TRUE(m_job.SetUrl("http://127.0.0.1:9/a.zip"));
        m_job.splitCount = 2;
        m_job.startMode = StartMode::Manual;
        m_job.categoryId = m_downloaded->id;
        m_job.saveFolder = folder("done");
        m_job.alternateUrls = {{"http://127.0.0.1:9/mirror/a.zip", 7}};
    }

    std::string folder(const std::string& name)
    {
        const std::filesystem::path path = m_dir / name;
        std::filesystem::create_directories(path);
        return path.string();
    }

    JobSheetContext context(int maxSplit = 8) { return JobSheetContext{maxSplit, m_root, &m_proxies, &m_registry}; }

    static void choose(QComboBox* box, int data)
    {
        const int index = box->findData(data);
        ASSERT_GE(index, 0) << data;
        box->setCurrentIndex(index);
    }

    TempDir m_dir;
    CComPtrTree m_tree;
    DownloadJob* m_root = nullptr;
    DownloadJob* m_downloaded = nullptr;
    DownloadJob* m_music = nullptr;
    ProxyList m_proxies;
    Registry m_registry;
    DownloadJob m_job;
};

TEST_F(JobPropertySheetTest, OkWritesEveryFieldBackOntoTheJob)
{
    m_job.referer = "http://127.0.0.1:9/page";
    m_job.editTexts().comment = "first";
    m_job.ftpProxyId = 2;
    JobPropertySheet sheet(QStringLiteral("Properties"), m_job, JobSheetMode::OneJob, context());
    // The controls start from the job.
    EXPECT_EQ(sheet.urlEdit()->text(), QStringLiteral("http://127.0.0.1:9/a.zip"));
    EXPECT_EQ(sheet.fileNameEdit()->text(), QStringLiteral("a.zip"));
    EXPECT_EQ(sheet.refererEdit()->text(), QStringLiteral("http://127.0.0.1:9/page"));
    EXPECT_EQ(sheet.categoryBox()->currentData().toInt(), m_downloaded->id);
    EXPECT_EQ(sheet.folderEdit()->text(), QString::fromStdString(folder("done")));
    EXPECT_EQ(sheet.splitBox()->currentText(), QStringLiteral("2"));
    EXPECT_EQ(sheet.ftpProxyBox()->currentData().toInt(), 2);
    EXPECT_EQ(sheet.mirrorList()->count(), 1);
    // Each proxy box offers what suits its protocol.
    EXPECT_LT(sheet.ftpProxyBox()->findData(1), 0);
    EXPECT_LT(sheet.httpProxyBox()->findData(2), 0);
    EXPECT_LT(sheet.streamProxyBox()->findData(1), 0);
    EXPECT_GE(sheet.streamProxyBox()->findData(3), 0);
    // Neither the queue nor the bin receives finished jobs.
    EXPECT_LT(sheet.categoryBox()->findData(m_tree.FindCategory(CategoryKind::Deleted)->id), 0);
    EXPECT_LT(sheet.categoryBox()->findData(m_tree.FindCategory(CategoryKind::Downloading)->id), 0);

    sheet.urlEdit()->setText(QStringLiteral("ftp://anna:secret@127.0.0.1:2121/pub/b.iso"));
    sheet.refererEdit()->setText(QStringLiteral("http://127.0.0.1:9/other"));
    choose(sheet.categoryBox(), m_music->id);
    sheet.folderEdit()->setText(QString::fromStdString(folder("mine")));
    sheet.fileNameEdit()->setText(QStringLiteral("renamed.iso"));
    sheet.splitBox()->setEditText(QStringLiteral("8"));
    choose(sheet.startModeBox(), static_cast<int>(StartMode::Schedule));
    sheet.commentEdit()->setPlainText(QStringLiteral("nightly\nimage"));
    choose(sheet.httpProxyBox(), 1);
    choose(sheet.ftpProxyBox(), 3);
    choose(sheet.streamProxyBox(), 3);
    sheet.findMirrorsBox()->setChecked(false);
    sheet.ftpSubdirectoriesBox()->setChecked(true);
    sheet.createSubdirectoriesBox()->setChecked(true);
    sheet.createCategoryBox()->setChecked(true);
    EXPECT_TRUE(sheet.addMirror(QStringLiteral("http://127.0.0.1:9/second/a.zip")).isEmpty());
    sheet.okButton()->click();
    ASSERT_EQ(sheet.result(), QDialog::Accepted);

    EXPECT_EQ(m_job.url, "ftp://127.0.0.1:2121/pub/b.iso");
    EXPECT_EQ(m_job.userName(), "anna");  // the login the URL carried
    EXPECT_EQ(m_job.password(), "secret");
    EXPECT_NE(m_job.optionFlags & kOptUseLogin, 0u);
    EXPECT_EQ(m_job.referer, "http://127.0.0.1:9/other");
    EXPECT_EQ(m_job.categoryId, m_music->id);
    EXPECT_EQ(m_job.saveFolder, folder("mine"));
    EXPECT_EQ(m_job.fileName, "renamed.iso");
    EXPECT_EQ(m_job.splitCount, 8);
    EXPECT_EQ(m_job.startMode, StartMode::Schedule);
    EXPECT_EQ(m_job.comment(), "nightly\nimage");
    EXPECT_EQ(m_job.httpProxyId, 1);
    EXPECT_EQ(m_job.ftpProxyId, 3);
    EXPECT_EQ(m_job.streamProxyId, 3);
    EXPECT_NE(m_job.optionFlags & kOptNoMirrorSearch, 0u);
    EXPECT_NE(m_job.optionFlags & kOptFtpSubdirectories, 0u);
    EXPECT_NE(m_job.optionFlags & kOptFtpCreateSubdirectories, 0u);
    EXPECT_NE(m_job.optionFlags & kOptCreateCategory, 0u);
    // The mirror that stayed keeps its tag.
    EXPECT_EQ(
        m_job.alternateUrls,
        (std::vector<AlternateUrl>{{"http://127.0.0.1:9/mirror/a.zip", 7}, {"http://127.0.0.1:9/second/a.zip", 0}}));
    // The folder chosen heads the history the next sheet offers.
    EXPECT_EQ(ReadFolderHistory(m_registry).front(), folder("mine"));
    JobPropertySheet next(QStringLiteral("Properties"), m_job, JobSheetMode::OneJob, context());
    EXPECT_EQ(next.folderBox()->itemText(0), QString::fromStdString(folder("mine")));
}

TEST_F(JobPropertySheetTest, ALoginTypedOnTheSheetSwitchesLoginOn)
{
    JobPropertySheet sheet(QStringLiteral("Properties"), m_job, JobSheetMode::OneJob, context());
    QTest::keyClicks(sheet.userEdit(), QStringLiteral("anna"));
    sheet.passwordEdit()->setText(QStringLiteral("secret"));
    EXPECT_EQ(sheet.passwordEdit()->echoMode(), QLineEdit::Password);
    sheet.okButton()->click();
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(m_job.userName(), "anna");
    EXPECT_EQ(m_job.password(), "secret");
    EXPECT_NE(m_job.optionFlags & kOptUseLogin, 0u);
}

TEST_F(JobPropertySheetTest, OkWithoutChangesLeavesAFailedJobAsItWas)
{
    m_job.state = static_cast<uint32_t>(JobState::Failed);
    const uint32_t flags = m_job.optionFlags;
    JobPropertySheet sheet(QStringLiteral("Properties"), m_job, JobSheetMode::OneJob, context());
    sheet.okButton()->click();
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(m_job.GetState(), JobState::Failed);
    EXPECT_EQ(m_job.optionFlags, flags);
    EXPECT_EQ(m_job.fileName, "");
}

TEST_F(JobPropertySheetTest, ANewUrlAloneBringsItsOwnFileName)
{
    JobPropertySheet sheet(QStringLiteral("Properties"), m_job, JobSheetMode::OneJob, context());
    sheet.urlEdit()->setText(QStringLiteral("http://127.0.0.1:9/b.tar"));
    sheet.okButton()->click();
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(m_job.fileName, "");
    EXPECT_EQ(m_job.GetDisplayName(), "b.tar");
}

TEST_F(JobPropertySheetTest, EscapeAndCancelChangeNothing)
{
    for (bool escape : {true, false}) {
        JobPropertySheet sheet(QStringLiteral("Properties"), m_job, JobSheetMode::OneJob, context());
        sheet.show();
        sheet.urlEdit()->setText(QStringLiteral("http://127.0.0.1:9/other.zip"));
        sheet.commentEdit()->setPlainText(QStringLiteral("changed"));
        sheet.splitBox()->setEditText(QStringLiteral("5"));
        sheet.createCategoryBox()->setChecked(true);
        if (escape)
            QTest::keyClick(&sheet, Qt::Key_Escape);
        else
            sheet.reject();
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
        EXPECT_FALSE(sheet.isVisible());
    }
    EXPECT_EQ(m_job.url, "http://127.0.0.1:9/a.zip");
    EXPECT_EQ(m_job.comment(), "");
    EXPECT_EQ(m_job.splitCount, 2);
    EXPECT_EQ(m_job.optionFlags & kOptCreateCategory, 0u);
}

TEST_F(JobPropertySheetTest, ANewNameOrFolderOfAnExistingJobGoesThroughTheView)
{
    struct Asked {
        std::string folder;
        std::string name;
    };
    std::vector<Asked> asked;
    bool allow = false;
    JobSheetContext withView = context();
    withView.changeFile = [&](DownloadJob&, const std::string& folder, const std::string& name) {
        asked.push_back({folder, name});
        return allow;
    };
    // Refused: the sheet stays open, names the folder, and the job keeps its
    // name, folder and every other field.
    {
        JobPropertySheet sheet(QStringLiteral("Properties"), m_job, JobSheetMode::OneJob, withView);
        sheet.folderEdit()->setText(QString::fromStdString(folder("mine")));
        sheet.fileNameEdit()->setText(QStringLiteral("renamed.iso"));
        sheet.commentEdit()->setPlainText(QStringLiteral("typed"));
        QString message;
        answerBox(&message);
        sheet.okButton()->click();
        EXPECT_NE(sheet.result(), QDialog::Accepted);
        EXPECT_TRUE(message.contains(QString::fromStdString(folder("mine")))) << message.toStdString();
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].folder, folder("mine"));
    EXPECT_EQ(asked[0].name, "renamed.iso");
    EXPECT_EQ(m_job.saveFolder, folder("done"));
    EXPECT_EQ(m_job.fileName, "");
    EXPECT_EQ(m_job.comment(), "");

    // A rename alone passes the job's own folder; the sheet itself renames nothing.
    allow = true;
    asked.clear();
    JobPropertySheet sheet(QStringLiteral("Properties"), m_job, JobSheetMode::OneJob, withView);
    sheet.fileNameEdit()->setText(QStringLiteral("renamed.iso"));
    sheet.okButton()->click();
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].folder, folder("done"));
    EXPECT_EQ(asked[0].name, "renamed.iso");
    EXPECT_EQ(m_job.fileName, "");

    // Nothing to move: the view is not asked.
    asked.clear();
    JobPropertySheet unchanged(QStringLiteral("Properties"), m_job, JobSheetMode::OneJob, withView);
    unchanged.okButton()->click();
    EXPECT_TRUE(asked.empty());
}

TEST_F(JobPropertySheetTest, RefusedInputKeepsTheSheetOpenWithWhatWasTyped)
{
    struct Case {
        const char* name;
        std::function<void(JobPropertySheet&)> type;
        std::function<QString(JobPropertySheet&)> kept;
        const char* expected;  // the text kept
        const char* message;  // a part of the message
    };
    const std::vector<Case> cases = {
        {"url", [](JobPropertySheet& s) { s.urlEdit()->setText(QStringLiteral("not a url")); },
         [](JobPropertySheet& s) { return s.urlEdit()->text(); }, "not a url", "not a URL"},
        {"empty url", [](JobPropertySheet& s) { s.urlEdit()->clear(); },
         [](JobPropertySheet& s) { return s.urlEdit()->text(); }, "", "URL"},
        {"split above", [](JobPropertySheet& s) { s.splitBox()->setEditText(QStringLiteral("50")); },
         [](JobPropertySheet& s) { return s.splitBox()->currentText(); }, "50", "1 to 8"},
        {"split zero", [](JobPropertySheet& s) { s.splitBox()->setEditText(QStringLiteral("0")); },
         [](JobPropertySheet& s) { return s.splitBox()->currentText(); }, "0", "1 to 8"},
        {"split text", [](JobPropertySheet& s) { s.splitBox()->setEditText(QStringLiteral("many")); },
         [](JobPropertySheet& s) { return s.splitBox()->currentText(); }, "many", "1 to 8"},
        {"relative folder", [](JobPropertySheet& s) { s.folderEdit()->setText(QStringLiteral("down/here")); },
         [](JobPropertySheet& s) { return s.folderEdit()->text(); }, "down/here", "full folder path"},
        {"no folder", [](JobPropertySheet& s) { s.folderEdit()->clear(); },
         [](JobPropertySheet& s) { return s.folderEdit()->text(); }, "", "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobPropertySheet sheet(QStringLiteral("Properties"), m_job, JobSheetMode::OneJob, context());
        sheet.commentEdit()->setPlainText(QStringLiteral("typed"));
        c.type(sheet);
        QString message;
        answerBox(&message);
        sheet.okButton()->click();
        EXPECT_NE(sheet.result(), QDialog::Accepted);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
        EXPECT_EQ(c.kept(sheet), QString::fromUtf8(c.expected));
        EXPECT_EQ(sheet.commentEdit()->toPlainText(), QStringLiteral("typed"));
    }
    EXPECT_EQ(m_job.url, "http://127.0.0.1:9/a.zip");
    EXPECT_EQ(m_job.comment(), "");
    EXPECT_EQ(m_job.splitCount, 2);
}

TEST_F(JobPropertySheetTest, AMissingFolderIsCreatedOnlyWhenTheUserAgrees)
{
    const std::filesystem::path wanted = m_dir / "new" / "deeper";
    JobPropertySheet sheet(QStringLiteral("Add new download"), m_job, JobSheetMode::OneJob, context());
    sheet.folderEdit()->setText(QString::fromStdString(wanted.string()));

    QString question;
    answerBox(&question, QMessageBox::No);
    sheet.okButton()->click();
    EXPECT_NE(sheet.result(), QDialog::Accepted);
    EXPECT_TRUE(question.contains(QString::fromStdString(wanted.string())));
    EXPECT_FALSE(std::filesystem::exists(wanted));
    EXPECT_EQ(sheet.folderEdit()->text(), QString::fromStdString(wanted.string()));
    EXPECT_EQ(m_job.saveFolder, folder("done"));

    answerBox(nullptr, QMessageBox::Yes);
    sheet.okButton()->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_TRUE(std::filesystem::is_directory(wanted));
    EXPECT_EQ(m_job.saveFolder, wanted.string());

    // A file where the folder should be is refused, not overwritten.
    const std::filesystem::path file = m_dir / "plain";
    test::writeFile(file, "x");
    JobPropertySheet again(QStringLiteral("Properties"), m_job, JobSheetMode::OneJob, context());
    again.folderEdit()->setText(QString::fromStdString(file.string()));
    QString message;
    answerBox(&message);
    again.okButton()->click();
    EXPECT_NE(again.result(), QDialog::Accepted);
    EXPECT_TRUE(message.contains(QStringLiteral("not a folder"))) << message.toStdString();
    EXPECT_EQ(m_job.saveFolder, wanted.string());
}

TEST_F(JobPropertySheetTest, TheMirrorsPageRefusesBadAndRepeatedUrls)
{
    JobPropertySheet sheet(QStringLiteral("Properties"), m_job, JobSheetMode::OneJob, context());
    EXPECT_FALSE(sheet.addMirror(QStringLiteral("gopher://127.0.0.1/a.zip")).isEmpty());
    EXPECT_FALSE(sheet.addMirror(QStringLiteral("http://127.0.0.1:9/mirror/a.zip")).isEmpty());
    EXPECT_TRUE(sheet.addMirror(QStringLiteral("ftp://127.0.0.1:2121/a.zip")).isEmpty());
    EXPECT_FALSE(sheet.editMirror(1, QStringLiteral("no url")).isEmpty());
    EXPECT_TRUE(sheet.editMirror(1, QStringLiteral("ftp://127.0.0.1:2121/b.zip")).isEmpty());
    sheet.mirrorList()->setCurrentRow(0);
    sheet.deleteMirrorButton()->click();
    sheet.okButton()->click();
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(m_job.alternateUrls, (std::vector<AlternateUrl>{{"ftp://127.0.0.1:2121/b.zip", 0}}));
}

TEST_F(JobPropertySheetTest, PickingACategoryBringsItsFolderUnlessTheUserChoseOne)
{
    JobPropertySheet sheet(QStringLiteral("Add new download"), m_job, JobSheetMode::OneJob, context());
    choose(sheet.categoryBox(), m_music->id);
    EXPECT_EQ(sheet.folderEdit()->text(), QString::fromStdString(folder("music")));
    sheet.folderEdit()->setText(QString::fromStdString(folder("own")));
    choose(sheet.categoryBox(), m_downloaded->id);
    EXPECT_EQ(sheet.folderEdit()->text(), QString::fromStdString(folder("own")));
}

TEST_F(JobPropertySheetTest, TheSharedSheetAppliesOnlyWhatTheUserChanged)
{
    DownloadJob a, b, c;
    std::vector<DownloadJob*> jobs{&a, &b, &c};
    int split = 1;
    for (DownloadJob* job : jobs) {
        ASSERT_TRUE(job->SetUrl("http://127.0.0.1:9/f" + std::to_string(split) + ".bin"));
        job->splitCount = split++;
        job->saveFolder = folder("f" + std::to_string(split));
        job->referer = "http://127.0.0.1:9/same";
        job->categoryId = m_downloaded->id;
        job->startMode = StartMode::Manual;
    }
    b.optionFlags |= kOptFtpSubdirectories;
    c.httpProxyId = 1;

    DownloadJob sample;
    MakeSharedSample(sample, jobs);
    const SharedJobFields before = SharedFieldsOf(sample);
    JobPropertySheet sheet(QStringLiteral("Properties (3)"), sample, JobSheetMode::SeveralJobs, context());
    // What the jobs differ on starts empty or undecided; what they share shows.
    EXPECT_EQ(sheet.splitBox()->currentText(), QString());
    EXPECT_EQ(sheet.folderEdit()->text(), QString());
    EXPECT_EQ(sheet.httpProxyBox()->currentText(), QString());
    EXPECT_EQ(sheet.ftpSubdirectoriesBox()->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(sheet.refererEdit()->text(), QStringLiteral("http://127.0.0.1:9/same"));
    EXPECT_EQ(sheet.categoryBox()->currentData().toInt(), m_downloaded->id);
    EXPECT_FALSE(sheet.urlEdit()->isEnabled());
    EXPECT_FALSE(sheet.pages()->isTabEnabled(2));

    sheet.commentEdit()->setPlainText(QStringLiteral("batch"));
    sheet.createCategoryBox()->setChecked(true);
    choose(sheet.startModeBox(), static_cast<int>(StartMode::Schedule));
    sheet.okButton()->click();
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    for (DownloadJob* job : jobs)
        ApplySharedChanges(before, sample, *job, 8);

    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(jobs[i]->splitCount, static_cast<int32_t>(i + 1));
        EXPECT_EQ(jobs[i]->saveFolder, folder("f" + std::to_string(i + 2)));
        EXPECT_EQ(jobs[i]->comment(), "batch");
        EXPECT_EQ(jobs[i]->startMode, StartMode::Schedule);
        EXPECT_NE(jobs[i]->optionFlags & kOptCreateCategory, 0u);
        EXPECT_EQ(jobs[i]->referer, "http://127.0.0.1:9/same");
    }
    EXPECT_EQ(a.optionFlags & kOptFtpSubdirectories, 0u);
    EXPECT_NE(b.optionFlags & kOptFtpSubdirectories, 0u);
    EXPECT_EQ(a.httpProxyId, 0);
    EXPECT_EQ(c.httpProxyId, 1);
}

TEST_F(JobPropertySheetTest, TheDefaultsSheetHidesWhatBelongsToOneDownload)
{
    DownloadJob sample;
    sample.saveFolder = folder("done");
    sample.categoryId = m_downloaded->id;
    JobPropertySheet sheet(QStringLiteral("Default download properties"), sample, JobSheetMode::Defaults, context());
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Default download properties"));
    EXPECT_FALSE(sheet.pages()->isTabVisible(2));
    sheet.show();
    EXPECT_FALSE(sheet.urlEdit()->isVisible());
    EXPECT_FALSE(sheet.fileNameEdit()->isVisible());
    EXPECT_TRUE(sheet.refererEdit()->isVisible());
    // No folder means "the category's folder".
    sheet.folderEdit()->clear();
    sheet.splitBox()->setEditText(QStringLiteral("3"));
    sheet.okButton()->click();
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(sample.saveFolder, "");
    EXPECT_EQ(sample.splitCount, 3);
}

TEST_F(JobPropertySheetTest, ControlsCarryDistinctIdsAndLabelsReachTheirFields)
{
    JobPropertySheet sheet(QStringLiteral("Properties"), m_job, JobSheetMode::OneJob, context());
    EXPECT_EQ(sheet.objectName(), QStringLiteral("AddFile_Dlg"));
    QStringList sections;
    for (int page = 0; page < sheet.pages()->count(); ++page)
        sections.push_back(sheet.pages()->widget(page)->objectName());
    EXPECT_EQ(sections, (QStringList{"JobGeneral_PPG", "JobConnection_PPG", "JobMirrors_PPG"}));
    QSet<int> ids;
    int controls = 0;
    for (QWidget* widget : sheet.findChildren<QWidget*>()) {
        const QVariant id = widget->property("controlId");
        if (!id.isValid())
            continue;
        ++controls;
        EXPECT_FALSE(ids.contains(id.toInt())) << id.toInt();
        ids.insert(id.toInt());
    }
    EXPECT_GE(controls, 23);
    // Every label names a mnemonic and leads to its field.
    for (QLabel* label : sheet.findChildren<QLabel*>()) {
        if (label->buddy() == nullptr)
            continue;
        EXPECT_TRUE(label->text().contains(u'&')) << label->text().toStdString();
    }
    EXPECT_EQ(nextTabStop(sheet.urlEdit()), sheet.refererEdit());
    EXPECT_EQ(nextTabStop(sheet.refererEdit()), sheet.categoryBox());
    EXPECT_EQ(nextTabStop(sheet.userEdit()), sheet.passwordEdit());
}

}  // namespace
}  // namespace fetchora
