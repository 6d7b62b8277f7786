// The two programs meet only through files: the ".Pro" files that the main
// program's writer makes (tests/files/ProWriter.cpp, run as its own
// program, since the programs share no code) read by the viewer, for every
// set of receivers, with and without the transmitter, and cut short. The
// viewer must hold every sample bit for bit as the writer stored it, and
// the header values it prints.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <vector>

#include "support/FakeServices.h"
#include "support/HangBound.h"
#include "viewer/Signalproton.h"

namespace {

// What the writer says a file holds.
struct Written {
    QString file;
    QMap<QString, QString> header;
    std::vector<uint32_t> rx[4][4];   // [receiver][signal]
    std::vector<uint32_t> tx[2];
};

std::vector<Written> readManifest(const QString& path) {
    std::vector<Written> all;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return all;
    Written w;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QList<QByteArray> t = raw.split(' ');
        if (t[0] == "file") {
            w = Written();
            w.file = QString::fromLatin1(t.value(1));
        } else if (t[0] == "header") {
            w.header[QString::fromLatin1(t.value(1))] = QString::fromLatin1(t.value(2));
        } else if (t[0] == "rx" || t[0] == "tx") {
            const bool rx = t[0] == "rx";
            std::vector<uint32_t>& v = rx ? w.rx[t.value(1).toInt()][t.value(2).toInt()] : w.tx[t.value(1).toInt()];
            for (qsizetype i = rx ? 4 : 3; i < t.size(); ++i) v.push_back(uint32_t(t[i].toULong(nullptr, 16)));
            EXPECT_EQ(qsizetype(v.size()), t.value(rx ? 3 : 2).toLongLong()) << raw.constData();
        } else if (t[0] == "end") {
            all.push_back(w);
        }
    }
    return all;
}

uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

std::vector<uint32_t> bitsOf(const TTabXY& channel) {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < channel.Count; ++i) out.push_back(bitsOf(channel.Values[size_t(i)]));
    return out;
}

} // namespace

TEST(EngineFiles, TheViewerReadsWhatTheMainProgramWrites) {
    testing_support::FakeServices services;
    const QString writer = QStringLiteral(PRO_WRITER);
    ASSERT_TRUE(QFileInfo::exists(writer)) << "the test needs the program pro-writer (build target pro-writer)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess run;
    run.start(writer, {dir.path()});
    // pro-writer writes six small files in a fraction of a second; the wait
    // only ends a hang, half the test's own hang bound, so that the test
    // still reports it before ctest ends the test (60 s in the plain build).
    ASSERT_TRUE(run.waitForFinished(testing_support::hangBoundSeconds() * 1000 / 2)) << "pro-writer did not finish";
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();

    const std::vector<Written> files = readManifest(dir.filePath(QStringLiteral("manifest.txt")));
    ASSERT_EQ(files.size(), 6u);
    for (const Written& w : files) {
        SCOPED_TRACE(w.file.toStdString());
        auto reader = std::make_unique<TBrovaProton>();
        EXPECT_TRUE(reader->LoadFromFile(dir.filePath(w.file)));
        EXPECT_TRUE(services.exceptions.isEmpty()) << services.exceptions.join(QLatin1Char('\n')).toStdString();
        for (int r = 0; r < 4; ++r)
            for (int s = 0; s < 4; ++s) {
                // Receiver 1's fourth signal shows the first transmitter pulse.
                const std::vector<uint32_t>& expected = (r == 0 && s == 3) ? w.tx[0] : w.rx[r][s];
                EXPECT_EQ(bitsOf(reader->Rx[s][r]), expected) << "receiver " << r + 1 << " signal " << s;
            }
        for (int k = 0; k < 2; ++k) EXPECT_EQ(bitsOf(reader->Tx[k]), w.tx[k]) << "transmitter pulse " << k + 1;

        const TConfig& c = reader->Config;
        const TParameter& p = reader->Parameter;
        EXPECT_EQ(p.PulseNumber, w.header.value(QStringLiteral("PulseNumber")).toInt());
        EXPECT_EQ(p.StackCorrect, w.header.value(QStringLiteral("StackCorrect")).toInt());
        EXPECT_EQ(c.NbPulse, w.header.value(QStringLiteral("NbPulse")).toInt());
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(c.SequenceWords[size_t(i)], w.header.value(QStringLiteral("SequenceWord%1").arg(i)).toInt());
        const struct { const char* key; float value; } floats[] = {
            {"LarmorFreq", c.LarmorFreq}, {"KAmpl", p.KAmpl},       {"ZAnt", p.ZAnt},
            {"Noise", p.Noise},           {"Batterie", p.Batterie}, {"Uant", p.Uant},
        };
        for (const auto& f : floats)
            EXPECT_EQ(bitsOf(f.value), w.header.value(QLatin1String(f.key)).toUInt(nullptr, 16)) << f.key;
        // Without a transmitter block read, the true frequency is not set.
        const QString tx = w.header.value(QStringLiteral("TxTrueFreq"));
        EXPECT_EQ(bitsOf(reader->TxTrueFreq), tx.isEmpty() ? bitsOf(0.0f) : tx.toUInt(nullptr, 16));
        // Receiver 1's own divider times the samples; without receiver 1, the
        // configuration's.
        const QString rx1 = w.header.value(QStringLiteral("RxDivider0"));
        EXPECT_EQ(reader->SampleRateDivider(),
                  (rx1.isEmpty() ? w.header.value(QStringLiteral("ConfigDivider")) : rx1).toInt());
    }
}
