// Writes ".Pro" raw-data files with the main program's own writer, for the
// viewer's test of the files the two programs share (they share nothing
// else): one file per set of receivers, with and without the transmitter,
// and one cut short in the middle of a receiver's samples. Beside the files,
// "manifest.txt" says what each file holds, as the writer was given it:
//
//   file NAME
//   header KEY VALUE         (the stored values the viewer prints)
//   rx RECEIVER SIGNAL COUNT BITS...   (receiver and signal from 0; each
//   tx CHANNEL COUNT BITS...            sample as the hex bits of its float)
//   end
//
// A channel cut short lists the samples that came before the cut; channels
// after it are listed empty.
//
//   pro-writer OUTDIR
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/proton/ProtonRawFile.h"
#include "platform/FileIo.h"
#include "platform/Services.h"

namespace {

// Samples per receiver signal and per transmitter channel; one case leaves a
// signal empty.
constexpr int kRxSamples = 40;
constexpr int kTxSamples = 20;
// The cut file ends after this many samples of receiver 2's signal 1.
constexpr int kCutAfter = 10;

// Every channel holds its own range of raw samples, so that each stored
// value occurs once in a file.
uint16_t rxRaw(int r, int s, int i) { return uint16_t(2000 + 8000 * s + 1500 * r + 3 * i); }
uint16_t txRaw(int k, int i) { return uint16_t(40000 + 5000 * k + 7 * i); }

struct Stack {
    TConfig config;
    TParameter parameters;
    TProtonValideRx valideRx;
    TProtonValideTx valideTx;
    std::unique_ptr<TProtonStackRecords> records = std::make_unique<TProtonStackRecords>();
};

std::unique_ptr<Stack> makeStack(std::initializer_list<int> receivers, bool transmitter, bool emptySignal) {
    auto st = std::make_unique<Stack>();
    st->config.LarmorFreq = 2345.6f;
    st->config.PulseMoment = 5;
    st->config.NbPulse = 1;
    st->config.ProtonSampleRateDivider = 4;
    for (int w = 0; w < 11; ++w) st->config.SequenceWords[w] = 100 * w + 7;
    st->parameters.KAmpl = 0.5f;
    st->parameters.ZAnt = 7.25f;
    st->parameters.Noise = 21.5f;
    st->parameters.Batterie = 12.75f;
    st->parameters.Uant = 321.5f;
    st->parameters.PulseNumber = 3;
    st->parameters.StackCorrect = 7;
    for (int r : receivers) {
        st->valideRx.Entry[r] = r;
        TProtonRxRecord& rx = st->records->Rx[r];
        rx.Config.SampleRateDivider = 2 + r;
        rx.Calibration[CalGain1] = 1.5f + float(r);
        rx.Calibration[CalGain2] = 2.0f + 0.25f * float(r);
        for (int s = 0; s < ProtonSignalCount; ++s) {
            TProtonRawValue& raw = st->records->RawRx[s][r];
            raw.count = emptySignal && s == 3 ? 0 : kRxSamples;
            for (int i = 0; i < raw.count; ++i) raw.value[i] = rxRaw(r, s, i);
        }
    }
    if (transmitter) {
        st->valideTx.Generator = 0;
        st->records->TxTrueFrequency = 2344.5f;
        st->records->Tx.Generator.ChannelScale = 0.5f;
        for (int k = 0; k < ProtonTxChannelCount; ++k) {
            TProtonRawValue& raw = st->records->RawTx[k];
            raw.count = kTxSamples;
            for (int i = 0; i < raw.count; ++i) raw.value[i] = txRaw(k, i);
        }
    }
    return st;
}

uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// The stored samples of a channel, as the writer stores them.
std::vector<float> storedRx(const Stack& st, int r, int s) {
    std::vector<float> v;
    const TProtonRawValue& raw = st.records->RawRx[s][r];
    const float scale = ProtonRxSampleScale(st.records->Rx[r]);
    for (int i = 0; i < raw.Count(); ++i) v.push_back(ProtonRawToStored(raw.value[i], scale));
    return v;
}

std::vector<float> storedTx(const Stack& st, int k) {
    std::vector<float> v;
    const TProtonRawValue& raw = st.records->RawTx[k];
    for (int i = 0; i < raw.Count(); ++i)
        v.push_back(ProtonRawToStored(raw.value[i], -st.records->Tx.Generator.ChannelScale));
    return v;
}

QByteArray channelLine(const char* kind, const QString& index, const std::vector<float>& v, size_t keep) {
    QByteArray line = QByteArray(kind) + ' ' + index.toLatin1() + ' ' + QByteArray::number(qulonglong(keep));
    for (size_t i = 0; i < keep && i < v.size(); ++i) line += ' ' + QByteArray::number(bitsOf(v[i]), 16);
    return line + '\n';
}

// The manifest entry of a stack; with cutRx and cutSignal set, the channels
// after that one in file order are empty and that one holds kCutAfter samples.
QByteArray manifestOf(const QString& name, const Stack& st, int cutRx = -1, int cutSignal = -1) {
    QByteArray m = "file " + name.toLatin1() + '\n';
    auto header = [&m](const char* key, const QString& value) { m += QByteArray("header ") + key + ' ' + value.toLatin1() + '\n'; };
    header("PulseNumber", QString::number(st.parameters.PulseNumber));
    header("StackCorrect", QString::number(st.parameters.StackCorrect));
    header("LarmorFreq", QString::number(bitsOf(st.config.LarmorFreq), 16));
    header("KAmpl", QString::number(bitsOf(st.parameters.KAmpl), 16));
    header("ZAnt", QString::number(bitsOf(st.parameters.ZAnt), 16));
    header("Noise", QString::number(bitsOf(st.parameters.Noise), 16));
    header("Batterie", QString::number(bitsOf(st.parameters.Batterie), 16));
    header("Uant", QString::number(bitsOf(st.parameters.Uant), 16));
    header("NbPulse", QString::number(st.config.NbPulse));
    header("ConfigDivider", QString::number(st.config.ProtonSampleRateDivider));
    for (int w = 0; w < 11; ++w) header(qPrintable(QStringLiteral("SequenceWord%1").arg(w)), QString::number(st.config.SequenceWords[w]));
    bool cut = false;
    for (int r = 0; r < ProtonRxCount; ++r) {
        const bool present = st.valideRx.Present(r);
        if (present && !cut) {
            header(qPrintable(QStringLiteral("RxDivider%1").arg(r)), QString::number(st.records->Rx[r].Config.SampleRateDivider));
        }
        for (int s = 0; s < ProtonSignalCount; ++s) {
            const std::vector<float> v = present ? storedRx(st, r, s) : std::vector<float>();
            size_t keep = cut ? 0 : v.size();
            if (r == cutRx && s == cutSignal) {
                keep = kCutAfter;
                cut = true;
            }
            m += channelLine("rx", QStringLiteral("%1 %2").arg(r).arg(s), v, keep);
        }
    }
    const bool tx = st.valideTx.GeneratorPresent() && !cut;
    if (tx) header("TxTrueFreq", QString::number(bitsOf(st.records->TxTrueFrequency), 16));
    for (int k = 0; k < ProtonTxChannelCount; ++k) {
        const std::vector<float> v = tx ? storedTx(st, k) : std::vector<float>();
        m += channelLine("tx", QString::number(k), v, v.size());
    }
    return m + "end\n";
}

QByteArray imageOf(const Stack& st) {
    return BuildProImage(st.config, st.parameters, st.valideRx, st.valideTx, *st.records);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QByteArray manifest;
    auto save = [&](const QString& name, const QByteArray& image) {
        WriteProFile(plat::joinPath(out, name), image);
    };
    struct Case { const char* name; std::initializer_list<int> receivers; bool transmitter; bool emptySignal; };
    const Case cases[] = {
        {"Q1#1.pro", {}, true, false},
        {"Q1#2.pro", {0}, false, false},
        {"Q2#1.pro", {0, 2}, true, true},
        {"Q2#2.pro", {1, 2, 3}, true, false},
        {"Q3#1.pro", {0, 1, 2, 3}, true, false},
    };
    for (const Case& c : cases) {
        const auto st = makeStack(c.receivers, c.transmitter, c.emptySignal);
        save(QString::fromLatin1(c.name), imageOf(*st));
        manifest += manifestOf(QString::fromLatin1(c.name), *st);
    }
    // Cut short after kCutAfter samples of receiver 2's signal 1: the image
    // ends where the stored value of its next sample begins.
    const auto st = makeStack({0, 1, 2, 3}, true, false);
    const QByteArray whole = imageOf(*st);
    const uint32_t next = bitsOf(storedRx(*st, 1, 1)[kCutAfter]);
    QByteArray pattern;
    for (int b = 0; b < 4; ++b) pattern += char((next >> (8 * b)) & 0xFF);   // little-endian, as stored
    const qsizetype at = whole.indexOf(pattern);
    if (at < 0 || whole.indexOf(pattern, at + 1) >= 0) {
        std::fprintf(stderr, "the cut sample does not occur once\n");
        return 1;
    }
    save(QStringLiteral("Q4#1.pro"), whole.left(at));
    manifest += manifestOf(QStringLiteral("Q4#1.pro"), *st, 1, 1);

    QFile f(plat::joinPath(out, QStringLiteral("manifest.txt")));
    if (!f.open(QIODevice::WriteOnly) || f.write(manifest) != manifest.size()) {
        std::fprintf(stderr, "cannot write the manifest\n");
        return 1;
    }
    return 0;
}
