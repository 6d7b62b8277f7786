/*
 * Drives the main window's configuration and sounding-folder commands against a temporary
 * directory, using a fake services object that answers file and folder dialogs and records boxes
 * and exceptions. The fixture points the settings file and the program folder into the temporary
 * directory before it builds the window. It then sets the data folder to a "data" path that does
 * not exist yet. The folder chooser hands out queued answers in order and records where each
 * dialog opened. The tests can therefore check both the proposal that was offered and what remains
 * on disk after each accept or cancel. TearDown deletes the window first and then clears the two
 * overrides that SetUp installed.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <deque>
#include <vector>

#include "app/Label.h"
#include "app/Main.h"
#include "app/Maintools.h"
#include "app/Widgets.h"
#include "engine/Mailbox.h"
#include "platform/FileIo.h"
#include "platform/Settings.h"
#include "support/FakeServices.h"

namespace {

// Folder choices answered in turn; when they run out, Cancel.
struct Services : testing_support::FakeServices {
    // Answers for successive folder dialogs, taken from the front; once the deque is empty every
    // later dialog returns an empty string, which the window takes as Cancel.
    std::deque<QString> folders;
    QStringList offered;  // the folder each chooser opened on
    // The starting folder is recorded before the answer is chosen, so a test that cancels can
    // still see which proposal was offered.
    QString selectDirectory(const QString&, const QString& dir) override {
        offered << dir;
        if (folders.empty()) return QString();
        const QString f = folders.front();
        folders.pop_front();
        return f;
    }
};

struct ConfigFiles : ::testing::Test {
    Services services;
    QTemporaryDir tmp;
    TMainFrm* main = nullptr;
    QString data;
    void SetUp() override {
        // Settings and the program folder are redirected before the window is constructed, so what
        // the window stores there lands in the temporary directory.
        plat::setSettingsPath(tmp.filePath(QStringLiteral("settings.ini")));
        TMainFrm::SetProgramFolder(tmp.path());
        main = new TMainFrm;
        // Made with main as its parent and before FormCreate; the fixture keeps no pointer to it.
        new TLabelFrm(main);
        main->FormCreate();
        // The data folder is only a path and is not created here; the new-sounding tests rely on
        // this when they check that accepting a folder creates it.
        data = tmp.filePath(QStringLiteral("data"));
        main->DataDirectory = data;
    }
    void TearDown() override {
        // The window is deleted while the overrides are still in place, so anything written during
        // its destruction still goes to the temporary settings.
        delete main;
        plat::setSettingsPath(QString());
        TMainFrm::SetProgramFolder(QString());
    }
    // Zero-pads n to four decimal digits, e.g. n = 3 gives data + "/Sounding0003".
    QString sounding(int n) const { return data + QStringLiteral("/Sounding%1").arg(n, 4, 10, QChar('0')); }
};

} // namespace

// The save answer "site" has no extension, so the file is expected at site.cfg. The default button
// then resets the controls to 16 and 2000, which proves that the load really restores 27 and
// 2345.6.
TEST_F(ConfigFiles, SaveAsThenLoadRestoresTheControls) {
    main->PulseMomentEdt->setValue(27);
    main->LarmorFrequencyEdt->setText(QStringLiteral("2345.6"));
    services.saveFileResult = tmp.filePath(QStringLiteral("site"));  // no extension typed
    main->SaveAsConfigurationBtnClick();
    const QString saved = tmp.filePath(QStringLiteral("site.cfg"));
    ASSERT_TRUE(QFile::exists(saved));

    main->DefaultConfigurationBtnClick();
    EXPECT_EQ(main->PulseMomentEdt->value(), 16);
    EXPECT_EQ(main->LarmorFrequencyEdt->text(), QStringLiteral("2000"));

    services.openFileResult = saved;
    main->LoadConfigurationBtnClick();
    EXPECT_EQ(main->PulseMomentEdt->value(), 27);
    EXPECT_EQ(main->LarmorFrequencyEdt->text(), QStringLiteral("2345.6"));
    EXPECT_TRUE(services.exceptions.isEmpty());
}

// No dialog answer is queued, so both the open and the save dialog return empty. The control keeps
// 21, nothing is reported and no .cfg file appears.
TEST_F(ConfigFiles, CancelledDialogsChangeNothing) {
    main->PulseMomentEdt->setValue(21);
    main->LoadConfigurationBtnClick();
    main->SaveAsConfigurationBtnClick();
    EXPECT_EQ(main->PulseMomentEdt->value(), 21);
    EXPECT_TRUE(services.exceptions.isEmpty());
    EXPECT_TRUE(QDir(tmp.path()).entryList({QStringLiteral("*.cfg")}).isEmpty());
}

// One loop checks two refusals: picture bytes saved under a .cfg name, and a path that does not
// exist. Each must raise exactly one exception naming the path and must leave the pulse moment at
// 21. The exception list is cleared on each pass, so the count applies to that path alone.
TEST_F(ConfigFiles, FilesThatAreNotSettingsAreRefused) {
    main->PulseMomentEdt->setValue(21);
    const QString picture = tmp.filePath(QStringLiteral("photo.cfg"));
    // The explicit length of 16 keeps the embedded zero bytes, which a plain C-string constructor
    // would stop at.
    ASSERT_TRUE(plat::writeFileAtomic(picture, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
    const QString missing = tmp.filePath(QStringLiteral("missing.cfg"));
    for (const QString& path : {picture, missing}) {
        services.exceptions.clear();
        services.openFileResult = path;
        main->LoadConfigurationBtnClick();
        ASSERT_EQ(services.exceptions.size(), 1) << path.toStdString();
        EXPECT_TRUE(services.exceptions[0].contains(path)) << services.exceptions[0].toStdString();
        EXPECT_EQ(main->PulseMomentEdt->value(), 21);
    }
}

// The parent folders do not exist, so the save must report one exception that names the file.
TEST_F(ConfigFiles, SaveToAnUnwritablePlaceIsReported) {
    services.saveFileResult = tmp.filePath(QStringLiteral("no/such/folder/site.cfg"));
    main->SaveAsConfigurationBtnClick();
    ASSERT_EQ(services.exceptions.size(), 1);
    EXPECT_TRUE(services.exceptions[0].contains(QStringLiteral("site.cfg")));
}

// The last configuration goes to LastConfig.bin in the program folder, which is the temporary
// directory here. It is read back as a key list, and 0 is the fallback if PulseMoment were
// missing.
TEST_F(ConfigFiles, LastConfigIsWrittenBesideTheProgram) {
    main->PulseMomentEdt->setValue(30);
    ASSERT_TRUE(main->SaveConfigurationClick());
    plat::StringList list;
    ASSERT_TRUE(list.loadFromFile(plat::joinPath(tmp.path(), QStringLiteral("LastConfig.bin"))));
    EXPECT_EQ(list.intValue(QStringLiteral("PulseMoment"), 0), 30);
}

// Accepting Sounding0001 must create both it and the missing data folder. After Sounding0003 is
// made by hand, the proposal becomes Sounding0002, the lowest free number rather than one past the
// highest.
TEST_F(ConfigFiles, NewSoundingFolderTakesTheFirstFreeNumberAndMakesTheDataFolder) {
    ASSERT_FALSE(QFileInfo::exists(data));
    services.folders = {sounding(1)};
    EXPECT_EQ(main->SelectNewSoundingDirectory(), sounding(1));
    EXPECT_TRUE(QFileInfo(sounding(1)).isDir());

    QDir().mkdir(sounding(3));
    services.folders = {sounding(2)};
    EXPECT_EQ(main->SelectNewSoundingDirectory(), sounding(2));
    EXPECT_EQ(services.offered.last(), sounding(2));
}

// With no answer queued, the first dialog is cancelled. Sounding0001 was offered as the proposal
// but must not be left on disk.
TEST_F(ConfigFiles, CancelLeavesNoEmptyProposalBehind) {
    EXPECT_TRUE(main->SelectNewSoundingDirectory().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(sounding(1)));
    ASSERT_EQ(services.offered.size(), 1);
    EXPECT_EQ(services.offered[0], sounding(1));
}

// Choosing the existing "site" folder brings the "Please create new directory" box, and a second
// dialog opens on site/Sounding0001, which the second answer accepts. The first proposal,
// data/Sounding0001, must be gone.
TEST_F(ConfigFiles, AnExistingFolderGetsANewProposalInsideIt) {
    const QString site = data + QStringLiteral("/site");
    QDir().mkpath(site);
    services.folders = {site, site + QStringLiteral("/Sounding0001")};
    EXPECT_EQ(main->SelectNewSoundingDirectory(), site + QStringLiteral("/Sounding0001"));
    EXPECT_TRUE(services.boxTexts().contains(QStringLiteral("Please create new directory")));
    EXPECT_FALSE(QFileInfo::exists(sounding(1)));  // the first proposal was removed
    ASSERT_EQ(services.offered.size(), 2);
    EXPECT_EQ(services.offered[1], site + QStringLiteral("/Sounding0001"));
}

// A name of the user's own under an existing data folder is created and returned, and the unused
// Sounding0001 proposal is removed.
TEST_F(ConfigFiles, AnotherNewFolderIsCreatedAndAccepted) {
    QDir().mkpath(data);
    services.folders = {data + QStringLiteral("/north")};
    EXPECT_EQ(main->SelectNewSoundingDirectory(), data + QStringLiteral("/north"));
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/north")).isDir());
    EXPECT_FALSE(QFileInfo::exists(sounding(1)));
}

// A plain file named "blocker" stands where a parent folder must go, so the data folder can never
// be made. The chooser reports Directory Error and returns empty without opening any dialog.
TEST_F(ConfigFiles, AFolderThatCannotBeMadeEndsTheChoiceInsteadOfAskingForever) {
    QFile blocker(tmp.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    main->DataDirectory = tmp.filePath(QStringLiteral("blocker/data"));
    EXPECT_TRUE(main->SelectNewSoundingDirectory().isEmpty());
    EXPECT_TRUE(services.boxTexts().contains(QStringLiteral("Directory Error")));
    EXPECT_TRUE(services.offered.isEmpty());
}

// A folder whose path the settings cannot hold whole (255 bytes) is refused
// when it is chosen, with a message, and the choice is asked again; the
// refused folder made for the proposal is not left behind.
TEST_F(ConfigFiles, AFolderWithAPathTooLongToStoreIsRefusedWhenChosen) {
    const QString base = tmp.path() + QStringLiteral("/");
    // Pads the data path to exactly 255 bytes in local 8-bit encoding, e.g. a 20-byte base gets
    // 235 'd' characters. Sounding0001 below it then needs 268 bytes.
    data = base + QString(255 - base.toLocal8Bit().size(), QLatin1Char('d'));
    main->DataDirectory = data;
    const QString shorter = tmp.filePath(QStringLiteral("short"));
    services.folders = {sounding(1), shorter};
    // The first answer, the proposal that is too long, is refused with one box and the dialog asks
    // again. The second answer, "short", is created and kept as LastDirectory.
    main->BrowseFilenameBtnClick();
    EXPECT_EQ(main->LastDirectory, shorter);
    EXPECT_TRUE(QFileInfo(shorter).isDir());
    EXPECT_FALSE(QFileInfo::exists(sounding(1)));
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text,
              QStringLiteral("The path of this folder is too long to be stored with the sounding "
                             "(at most 255 bytes). Please choose a folder with a shorter path."));

}

// Accepting a folder shows only its last path component in the label; a later browse that is
// cancelled clears both the stored folder and the label.
TEST_F(ConfigFiles, BrowseShowsTheFolderAndCancelClearsIt) {
    services.folders = {sounding(1)};
    main->BrowseFilenameBtnClick();
    EXPECT_EQ(main->LastDirectory, sounding(1));
    EXPECT_EQ(main->DirectoryNameLbl->text(), QStringLiteral("Sounding0001"));

    main->BrowseFilenameBtnClick();  // cancelled
    EXPECT_TRUE(main->LastDirectory.isEmpty());
    EXPECT_TRUE(main->DirectoryNameLbl->text().isEmpty());
}

// With Powered set, both open commands show the power-off error once each and leave LastDirectory
// empty, even though an open answer is queued.
TEST_F(ConfigFiles, OpeningStoredDataNeedsThePowerOff) {
    main->Powered = true;
    services.openFileResult = tmp.filePath(QStringLiteral("BrovaBin.mrs"));
    main->OpenDataFileClick();
    main->OpenLastDataFileClick();
    EXPECT_EQ(services.boxTexts(), QStringList({QStringLiteral("Error, Power off Brova before used "),
                                                QStringLiteral("Error, Power off Brova before used ")}));
    EXPECT_TRUE(main->LastDirectory.isEmpty());
}

// Opening stored data replaces the instrument, so it waits for nothing: while
// an instrument call (power-on handshake, replay) runs or the mailbox holds a
// command, both menu entries do nothing at all.
TEST_F(ConfigFiles, OpeningStoredDataIsRefusedWhileACommandRuns) {
    const QString folder = tmp.filePath(QStringLiteral("field/Sounding0004"));
    QDir().mkpath(folder);
    const QString before = main->DataDirectory;
    enum class Busy { InstrumentCall, Mailbox };
    for (Busy busy : {Busy::InstrumentCall, Busy::Mailbox}) {
        // The first pass marks an instrument call as running, the second leaves a Run posted; each
        // pass undoes its own state at its end, so the next pass starts idle.
        if (busy == Busy::InstrumentCall) main->beginInstrumentCall();
        else ASSERT_TRUE(main->Mailbox->Post(request::Run));
        // Kept to show that the instrument object is not replaced while busy.
        TBrova* instrument = main->Instrument;
        services.openFileResult = folder + QStringLiteral("/BrovaBin.mrs");
        main->OpenDataFileClick();
        // Set by hand so that OpenLastDataFileClick has a folder to open; it is cleared again
        // after the pass.
        main->LastDirectory = folder;
        main->OpenLastDataFileClick();
        EXPECT_EQ(main->Instrument, instrument);
        EXPECT_EQ(main->DataDirectory, before);
        EXPECT_FALSE(main->WindBtn->isEnabled());
        EXPECT_FALSE(main->Exportandsave1->isEnabled());
        EXPECT_TRUE(services.boxTexts().isEmpty());
        EXPECT_TRUE(services.exceptions.isEmpty());
        if (busy == Busy::InstrumentCall) main->endInstrumentCall();
        else main->Mailbox->Reset();
        main->LastDirectory.clear();
    }
    // Idle again: the same click opens the sounding.
    main->OpenDataFileClick();
    // The open answer queued inside the loop was never cleared, so the idle click above opened
    // folder.
    EXPECT_EQ(main->LastDirectory, folder);
    EXPECT_TRUE(main->WindBtn->isEnabled());
}

// Opening field/Sounding0004/BrovaBin.mrs makes the sounding folder the LastDirectory and its
// parent, field, the DataDirectory, and enables the review actions.
TEST_F(ConfigFiles, OpeningStoredDataSetsTheFoldersAndTheReviewControls) {
    const QString folder = tmp.filePath(QStringLiteral("field/Sounding0004"));
    QDir().mkpath(folder);
    services.openFileResult = folder + QStringLiteral("/BrovaBin.mrs");
    main->OpenDataFileClick();
    EXPECT_EQ(main->LastDirectory, folder);
    EXPECT_EQ(main->DataDirectory, tmp.filePath(QStringLiteral("field")));
    EXPECT_TRUE(main->WindBtn->isEnabled());
    EXPECT_TRUE(main->Exportandsave1->isEnabled());
    EXPECT_TRUE(main->FFTPhase1->isEnabled());
}

// Export asks for a new folder, writes BrovaBin.Mrs there and leaves LastDirectory at "/current".
// Pointing LastDirectory at the new folder afterwards shows that the exported file loads without
// error.
TEST_F(ConfigFiles, ExportWritesTheSoundingIntoANewFolderAndKeepsTheCurrentOne) {
    main->LastDirectory = QStringLiteral("/current");
    services.folders = {sounding(1)};
    main->Exportandsave1Click();
    EXPECT_TRUE(QFileInfo::exists(sounding(1) + QStringLiteral("/BrovaBin.Mrs")));
    EXPECT_EQ(main->LastDirectory, QStringLiteral("/current"));
    EXPECT_TRUE(services.exceptions.isEmpty()) << services.exceptions.join('\n').toStdString();

    // And it opens again as the last sounding.
    main->LastDirectory = sounding(1);
    main->OpenLastDataFileClick();
    EXPECT_TRUE(services.exceptions.isEmpty()) << services.exceptions.join('\n').toStdString();
    EXPECT_TRUE(main->RewindBtn->isEnabled());
}

// Cancelling the export, at the first proposal or after an existing folder
// brought a new proposal inside it, leaves the disk as it was: no empty
// "Sounding" folder remains, and folders the operator had are kept.
TEST_F(ConfigFiles, CancelledExportLeavesNoNewFolder) {
    const QString site = data + QStringLiteral("/site");
    struct Case {
        const char* name;
        std::deque<QString> answers;  // then Cancel
    };
    const std::vector<Case> cases = {
        {"cancel at once", {}},
        {"cancel after choosing an existing folder", {site}},
    };
    for (const Case& c : cases) {
        // Each case starts from a data folder that holds only an empty site folder, so the checks
        // below see exactly what the export added or removed.
        QDir(data).removeRecursively();
        QDir().mkpath(site);
        services.folders = c.answers;
        services.boxes.clear();
        main->Exportandsave1Click();
        QStringList left = QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Only site stays in data, and site stays empty, so a proposal made inside it was removed
        // too.
        EXPECT_EQ(left, QStringList{QStringLiteral("site")}) << c.name;
        EXPECT_TRUE(QDir(site).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) << c.name;
        EXPECT_TRUE(services.exceptions.isEmpty()) << c.name;
    }
}

// A five-byte file cannot be a sounding: loading it reports one exception and leaves rewind and
// export disabled.
TEST_F(ConfigFiles, ADamagedSoundingFileIsReported) {
    const QString folder = tmp.filePath(QStringLiteral("field/Sounding0001"));
    QDir().mkpath(folder);
    ASSERT_TRUE(plat::writeFileAtomic(folder + QStringLiteral("/BrovaBin.Mrs"), QByteArray("short")));
    main->LastDirectory = folder;
    main->OpenLastDataFileClick();
    EXPECT_EQ(services.exceptions.size(), 1);
    EXPECT_FALSE(main->RewindBtn->isEnabled());
    EXPECT_FALSE(main->Exportandsave1->isEnabled());
}
