/*
 * Checks the viewer's .pro reader, TBrovaProton, on files built by the pro_fixture helpers, each
 * spoiled in one way: wrong block sizes, odd or negative byte counts, counts above capacity,
 * images cut short and a missing file. Most tests load an in-memory image; the error tests go
 * through a real file so the fake services can collect the one message each raises. Channels are
 * indexed Rx[signal][receiver]. Receiver 1's signal 3 is replaced by transmitter pulse 1 once the
 * transmitter block is read; reading that stops earlier leaves the file's own signal 3. The header
 * lines, sample lines and export names are pinned byte for byte.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <memory>

#include "ProFixture.h"
#include "platform/Format.h"
#include "support/FakeServices.h"
#include "viewer/Signalproton.h"

using namespace pro_fixture;

namespace {

// Loads straight from bytes, so these tests need no file on disk.
std::unique_ptr<TBrovaProton> load(const QByteArray& image) {
    auto r = std::make_unique<TBrovaProton>();
    r->LoadFromImage(image);
    return r;
}

// Only the first Count values are samples; the rest of Values is spare storage.
std::vector<float> samples(const TTabXY& t) { return std::vector<float>(t.Values.begin(), t.Values.begin() + t.Count); }

QByteArray readAll(const QString& path) {
    QFile f(path);
    // Returns a marker rather than empty bytes, so a missing file cannot pass for an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(ViewerReader, HeaderLinesExactly) {
    auto r = load(standardFile().build());
    // The last line but one holds six sequence words, each right-aligned in four columns and
    // followed by a space; 12345 just takes five columns.
    const QStringList expected = {
        "Moment <Q> : 3",
        "Stack : 7",
        "Larmor frequency (Hz) : 2345.6",
        "Tx true Freq : 2346.3",            // 2346.25 exactly: the half goes up
        "Raw Sample Period (Us): 52.1 ",
        "Rx gain factor  : .5",             // no leading zero under "#.##"
        "Loop impedance  : 3.3",
        "Noise  (nV) : 123.4",
        "Batteries  (V) : 12.0",
        "Tx Loop voltage (V) : 0.0",
        "Nb pulse : 2",
        "1920    5 4608    0   -3 12345 ",
        "-------------------",
    };
    EXPECT_EQ(r->HeaderLines(), expected);
}

TEST(ViewerReader, ChannelsOfPresentReceiversAndTransmitter) {
    auto r = load(standardFile().build());
    // Rx[1][0] is signal 1 (Fid1) of receiver 1, since the index order is [signal][receiver].
    EXPECT_EQ(samples(r->Rx[0][0]), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(samples(r->Rx[1][0]), (std::vector<float>{1.5f, -0.03125f, 12345.678f, 0.0f}));
    EXPECT_EQ(r->Rx[2][0].Count, 0);
    // Receiver 1's fourth signal is the first transmitter pulse, not the file's.
    EXPECT_EQ(samples(r->Rx[3][0]), (std::vector<float>{100.0f, -100.5f}));
    // Receivers 2 and 4 are absent from the standard file, so all of their channels stay empty.
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(r->Rx[s][1].Count, 0) << s;
        EXPECT_EQ(r->Rx[s][3].Count, 0) << s;
    }
    EXPECT_EQ(samples(r->Rx[1][2]), (std::vector<float>{-7.25f}));
    EXPECT_EQ(samples(r->Rx[2][2]), (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(samples(r->Tx[0]), (std::vector<float>{100.0f, -100.5f}));
    EXPECT_EQ(samples(r->Tx[1]), (std::vector<float>{3.0f}));
    EXPECT_FLOAT_EQ(r->TxTrueFreq, 2346.25f);
    // Receiver 1's divider 4 and receiver 3's divider 8 come from their own blocks.
    EXPECT_EQ(r->RxSampleRateDivider(0), 4);
    EXPECT_EQ(r->RxSampleRateDivider(2), 8);
    EXPECT_TRUE(r->RxPresent[0]);
    EXPECT_FALSE(r->RxPresent[1]);
}

TEST(ViewerReader, NoTransmitterBlockEmptiesSpinSignal) {
    ProFile p = standardFile();
    p.tx = false;
    auto r = load(p.build());
    EXPECT_EQ(r->Rx[3][0].Count, 0);
    // An exact 0.0f check: with no transmitter block, the field is never written.
    EXPECT_EQ(r->TxTrueFreq, 0.0f);
    EXPECT_EQ(r->Rx[1][0].Count, 4);
}

TEST(ViewerReader, ByteCountNotAMultipleOfFour) {
    ProFile p = standardFile();
    // 10 bytes: two samples and two stray bytes, which are passed over.
    QByteArray odd = word(10) + channel({4.0f, 5.0f}).mid(4) + QByteArray("\x01\x02", 2);
    p.rx[0]->signal[1] = odd;
    auto r = load(p.build());
    EXPECT_EQ(samples(r->Rx[1][0]), (std::vector<float>{4.0f, 5.0f}));
    // The sections after it are still found.
    EXPECT_EQ(r->Rx[2][0].Count, 0);
    // Receiver 3 and the transmitter still read right, so the two stray bytes were skipped and no
    // later section shifted.
    EXPECT_EQ(samples(r->Rx[2][2]), (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(samples(r->Tx[1]), (std::vector<float>{3.0f}));
}

TEST(ViewerReader, CountAboveCapacityKeepsFirstSamplesAndSkipsTheRest) {
    ProFile p = standardFile();
    std::vector<float> big(TTabXY::Capacity + 3);
    // The values stay below 1000 so each is exact in float; the last one, -1, lies past capacity
    // and must not appear.
    for (size_t i = 0; i < big.size(); ++i) big[i] = float(i % 1000);
    big.back() = -1.0f;
    p.rx[0]->signal[0] = channel(big);
    auto r = load(p.build());
    EXPECT_EQ(r->Rx[0][0].Count, TTabXY::Capacity);
    EXPECT_EQ(r->Rx[0][0].Values[TTabXY::Capacity - 1], float((TTabXY::Capacity - 1) % 1000));
    // Later channels still read right, so the three samples past capacity were skipped rather than
    // left in the stream.
    EXPECT_EQ(samples(r->Rx[1][0]), (std::vector<float>{1.5f, -0.03125f, 12345.678f, 0.0f}));
    EXPECT_EQ(samples(r->Tx[0]), (std::vector<float>{100.0f, -100.5f}));
}

TEST(ViewerReader, FileCutShortKeepsTheSamplesItHolds) {
    const QByteArray whole = standardFile().build();
    // Find receiver 1's signal 1 section: after the header, the size word,
    // the record and signal 0 (count word + 2 samples).
    const int sig1 = 8 + 1044 + 4 + 176 + 4 + 8;
    // Cut after the count word and two and a half samples.
    auto r = load(whole.left(sig1 + 4 + 10));
    EXPECT_EQ(samples(r->Rx[0][0]), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(samples(r->Rx[1][0]), (std::vector<float>{1.5f, -0.03125f}));
    // Nothing after the cut is read: receiver 3, the transmitter and the pulse copied into signal
    // 3 all stay empty.
    EXPECT_EQ(r->Rx[2][2].Count, 0);
    EXPECT_EQ(r->Rx[3][0].Count, 0);
    EXPECT_EQ(r->Tx[0].Count, 0);
    EXPECT_EQ(r->TxTrueFreq, 0.0f);

    // Cut inside the configuration: what is there is kept, the rest is zero.
    auto h = load(whole.left(8 + 100));
    EXPECT_FLOAT_EQ(h->Config.LarmorFreq, 2345.6f);
    EXPECT_EQ(h->Config.NbPulse, 1);
    EXPECT_EQ(h->Config.ProtonSampleRateDivider, 0);
    EXPECT_EQ(h->Parameter.StackCorrect, 0);
    EXPECT_EQ(h->Rx[1][0].Count, 0);
}

TEST(ViewerReader, BadBlockSizesAndCountsStopWithTheirMessages) {
    struct Case {
        const char* name;
        std::function<void(ProFile&)> spoil;
        const char* message;
        bool firstReceiverRead;
    };
    const Case cases[] = {
        {"config block 1040", [](ProFile& p) { p.headerSize = 1040; }, "Error On BlocSize Config or Parameter", false},
        {"receiver 2 block 100",
         [](ProFile& p) {
             Receiver bad;
             bad.blockSize = 100;
             p.rx[1] = bad;
         },
         "Error On BlocSize Rx", true},
        {"negative byte count", [](ProFile& p) { p.rx[2]->signal[1] = word(-8); }, "Error On Channel Byte Count", true},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProFile p = standardFile();
        c.spoil(p);
        const QString path = dir.filePath(QStringLiteral("Q1#1.pro"));
        ASSERT_TRUE(writeFile(path, p.build()));
        // Made inside the loop, so each case's message list starts empty.
        testing_support::FakeServices services;
        auto reader = std::make_unique<TBrovaProton>();
        TBrovaProton& r = *reader;
        // A refused file makes LoadFromFile return false, unlike a missing one.
        EXPECT_FALSE(r.LoadFromFile(path));
        EXPECT_EQ(services.exceptions, QStringList{QString::fromLatin1(c.message)});
        if (c.firstReceiverRead) {
            EXPECT_EQ(r.Rx[1][0].Count, 4);
            // Reading stopped before the transmitter pulse replaced signal 3.
            EXPECT_EQ(samples(r.Rx[3][0]), (std::vector<float>{9.0f, 9.0f, 9.0f}));
        } else {
            EXPECT_EQ(r.Rx[1][0].Count, 0);
            // An unread configuration leaves the header at its defaults.
            EXPECT_EQ(r.HeaderLines().first(), QStringLiteral("Moment <Q> : 1"));
            EXPECT_EQ(r.HeaderLines()[1], QStringLiteral("Stack : 0"));
        }
        EXPECT_EQ(r.Tx[0].Count, 0);
    }
}

TEST(ViewerReader, MissingFileReadsNothingAndSaysNothing) {
    testing_support::FakeServices services;
    auto reader = std::make_unique<TBrovaProton>();
    TBrovaProton& r = *reader;
    // A file that cannot be opened returns true and raises no message; the reader just stays
    // empty.
    EXPECT_TRUE(r.LoadFromFile(QStringLiteral("/nonexistent/Q1#1.pro")));
    EXPECT_TRUE(services.exceptions.isEmpty());
    const QStringList lines = r.HeaderLines();
    EXPECT_EQ(lines[2], QStringLiteral("Larmor frequency (Hz) : 0.0"));
    // The period falls back to divider 4, that is 52.1 µs, as for a file without receiver 1.
    EXPECT_EQ(lines[4], QStringLiteral("Raw Sample Period (Us): 52.1 "));
    // A zero gain under the "#.##" form prints no digits at all.
    EXPECT_EQ(lines[5], QStringLiteral("Rx gain factor  : "));
    // Six zero sequence words, each in four columns plus a space.
    EXPECT_EQ(lines[11], QStringLiteral("   0    0    0    0    0    0 "));
}

TEST(ViewerReader, SamplePeriodFallsBackWhenReceiverOneIsAbsent) {
    struct Case {
        bool rx1;
        int32_t rxDivider;
        int16_t configDivider;
        int32_t expected;
    };
    // The configuration's divider counts only for some values: 2 is taken, while 0 and 9 both fall
    // back to 4.
    const Case cases[] = {
        {true, 8, 2, 8},   // receiver 1's own divider
        {false, 8, 2, 2},  // the configuration's
        {false, 8, 0, 4},  // neither: 4
        {false, 8, 9, 4},
    };
    for (const Case& c : cases) {
        ProFile p = standardFile();
        p.configDivider = c.configDivider;
        if (c.rx1) p.rx[0]->divider = c.rxDivider;
        else p.rx[0].reset();
        auto r = load(p.build());
        EXPECT_EQ(r->SampleRateDivider(), c.expected) << c.rx1 << " " << c.configDivider;
        EXPECT_FLOAT_EQ(r->PlotStep(), float(c.expected) / 76800.0f);
    }
    auto r = load(standardFile().build());
    // 4 / 76800 s is 52.083 µs.
    EXPECT_NEAR(r->PlotStep() * 1e6, 52.083, 0.001);
}

// Receiver 1's block cut short keeps the bytes that came: once its divider
// word (bytes 100..103 of the block) is in, the sample period is receiver 1's
// own, not the configuration's; cut before it, the configuration's.
TEST(ViewerReader, ReceiverOneCutShortAfterItsDividerKeepsItsDivider) {
    ProFile p = standardFile();
    p.configDivider = 2;
    p.rx[0]->divider = 8;
    const QByteArray whole = p.build();
    // 8 + 1044 + 4 = 1056 bytes come before receiver 1's block.
    const int block = 8 + 1044 + 4;   // receiver 1's block, after its size word
    struct Case { int bytesOfBlock; int32_t divider; };
    // 104 bytes hold the divider word in full and 103 stop one byte short. 104.2 µs is 8/76800 s
    // and 26.0 µs is 2/76800 s.
    for (const Case& c : {Case{104, 8}, Case{150, 8}, Case{103, 2}, Case{20, 2}}) {
        auto r = load(whole.left(block + c.bytesOfBlock));
        EXPECT_EQ(r->SampleRateDivider(), c.divider) << c.bytesOfBlock;
        EXPECT_EQ(r->HeaderLines().filter(QStringLiteral("Raw Sample Period")).value(0),
                  c.divider == 8 ? QStringLiteral("Raw Sample Period (Us): 104.2 ")
                                 : QStringLiteral("Raw Sample Period (Us): 26.0 "))
            << c.bytesOfBlock;
        // An incomplete block leaves all of its channels unread, however many bytes came.
        EXPECT_EQ(r->Rx[0][0].Count, 0);   // its channels are not read
    }
}

TEST(ViewerReader, SampleLinesMatchTheGeneralFormatter) {
    // Covers signed zero, values that round at the fourth decimal, tiny and huge magnitudes,
    // infinity and NaN; each must print exactly as the general formatter prints it.
    const float values[] = {0.0f, -0.0f, 1.5f, -0.03125f, 0.03125f, 0.00005f, -0.00004f, 12345.678f,
                            -98765.4321f, 1e-30f, 3.0e12f, -2.5e17f, 3.4e38f,
                            std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (float v : values) {
        QByteArray line;
        TBrovaProton::AppendSampleLine(line, v);
        EXPECT_EQ(line.toStdString(), plat::cformat("%6.4f\r\n", double(v))) << v;
    }
    QByteArray line;
    // 0.03125 is an exact tie at the fifth decimal, and the expected bytes fix it at -0.0313.
    TBrovaProton::AppendSampleLine(line, -0.03125f);
    EXPECT_EQ(line, QByteArray("-0.0313\r\n"));
}

TEST(ViewerReader, ExportNamesAndContents) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pro = dir.filePath(QStringLiteral("Q3#12.pro"));
    auto r = load(standardFile().build());
    QStringList written;
    // The callback receives each full path as its file is written; only the file names are kept,
    // in that order.
    r->ExportTextFiles(pro, [&](const QString& n) { written << QFileInfo(n).fileName(); });
    const QStringList expected = {"Q3#12-Rx1-Sig0.txt", "Q3#12-Rx1-Sig1.txt", "Q3#12-Rx1-Sig3.txt",
                                  "Q3#12-Rx3-Sig1.txt", "Q3#12-Rx3-Sig2.txt", "Q3#12-Tx-Pulse1.txt",
                                  "Q3#12-Tx-Pulse2.txt"};
    EXPECT_EQ(written, expected);
    QStringList onDisk = QDir(dir.path()).entryList({"*.txt"}, QDir::Files, QDir::Name);
    // Both lists are sorted the same way, so only the set of files is compared here; the order was
    // checked just above.
    onDisk.sort();
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    EXPECT_EQ(onDisk, sortedExpected);
    // 12345.678f is stored as 12345.677734375, hence 12345.6777; every line ends in CR LF.
    EXPECT_EQ(readAll(dir.filePath("Q3#12-Rx1-Sig1.txt")), QByteArray("1.5000\r\n-0.0313\r\n12345.6777\r\n0.0000\r\n"));
    EXPECT_EQ(readAll(dir.filePath("Q3#12-Rx1-Sig3.txt")), QByteArray("100.0000\r\n-100.5000\r\n"));
    EXPECT_EQ(readAll(dir.filePath("Q3#12-Rx3-Sig1.txt")), QByteArray("-7.2500\r\n"));
    EXPECT_EQ(readAll(dir.filePath("Q3#12-Tx-Pulse2.txt")), QByteArray("3.0000\r\n"));
}

TEST(ViewerReader, ExportFileNames) {
    // Only the file name's final suffix is replaced: a dot in the folder name is left alone, a
    // name with no suffix just gains the ending, and Q1#1.a.PRO keeps its .a.
    EXPECT_EQ(TBrovaProton::ChangeFileExt("/d/Q3#12.pro", "-Tx-Pulse1.txt"), QStringLiteral("/d/Q3#12-Tx-Pulse1.txt"));
    EXPECT_EQ(TBrovaProton::ChangeFileExt("/d.x/Q3", "-Rx1-Sig0.txt"), QStringLiteral("/d.x/Q3-Rx1-Sig0.txt"));
    EXPECT_EQ(TBrovaProton::ChangeFileExt("/d/Q1#1.a.PRO", "-Rx2-Sig3.txt"), QStringLiteral("/d/Q1#1.a-Rx2-Sig3.txt"));
}
