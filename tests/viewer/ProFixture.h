// Builds small ".Pro" raw-data images for the viewer's tests. The records are
// poked at their byte offsets into zeroed blocks, independently of the
// viewer's reader.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace pro_fixture {

// Writes little-endian whatever the host order is. A negative value goes through uint32_t, so -3
// becomes FD FF FF FF.
inline void putI32(QByteArray& a, int offset, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) a[offset + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}
// memcpy copies the float's bit pattern unchanged, so 1.0f is written as 00 00 80 3F.
inline void putF32(QByteArray& a, int offset, float v) {
    int32_t b;
    std::memcpy(&b, &v, 4);
    putI32(a, offset, b);
}
// The cast to uint16_t keeps the shift of a negative value well defined.
inline void putI16(QByteArray& a, int offset, int16_t v) {
    a[offset] = static_cast<char>(v & 0xFF);
    a[offset + 1] = static_cast<char>((static_cast<uint16_t>(v) >> 8) & 0xFF);
}
inline QByteArray word(int32_t v) {
    QByteArray a(4, '\0');
    putI32(a, 0, v);
    return a;
}

// A channel section: byte count, then the samples.
inline QByteArray channel(const std::vector<float>& samples) {
    // The leading count is in bytes, not samples: three floats give 12. An empty vector yields
    // just word(0), the same as an empty channel.
    QByteArray a = word(static_cast<int32_t>(samples.size() * 4));
    for (float f : samples) {
        QByteArray s(4, '\0');
        putF32(s, 0, f);
        a += s;
    }
    return a;
}

struct Receiver {
    // Only the leading length word carries this value. build always writes a 176-byte record, so
    // another value gives a size that disagrees with the data.
    int32_t blockSize = 176;
    int32_t divider = 4;                     // word at byte 100 of the record
    // Each entry is an already framed channel section; the default is four empty channels.
    std::array<QByteArray, 4> signal{word(0), word(0), word(0), word(0)};
};

struct ProFile {
    int32_t version = 1;
    int32_t headerSize = 1044;
    // Configuration (offsets in the 940-byte record).
    float larmorFreq = 2345.6f;             // 4
    int32_t nbPulse = 1;                    // 56
    std::array<int32_t, 11> sequenceWords{}; // 60
    int16_t configDivider = 4;              // 928
    // Parameters (offsets in the 104-byte record).
    float kAmpl = 0.5f;                     // 0
    float noise = 123.44f;                  // 8
    float uant = 0.0f;                      // 32
    float zAnt = 3.25f;                     // 36
    int32_t stackCorrect = 7;               // 48
    int32_t pulseNumber = 2;                // 56
    float batterie = 12.0f;                 // 68

    // An empty slot is written as a single zero length word with no record.
    std::array<std::optional<Receiver>, 4> rx;
    bool tx = true;
    float txTrueFreq = 2346.25f;
    std::array<QByteArray, 2> txChannel{word(0), word(0)};
    QByteArray tail; // appended after everything

    // The layout is version, headerSize, the 940-byte configuration, the 104-byte parameters, four
    // receiver slots, the transmitter block, then tail. headerSize is not derived: its default of
    // 1044 equals 940 + 104.
    QByteArray build() const {
        QByteArray out = word(version) + word(headerSize);
        QByteArray config(940, '\0');
        putF32(config, 4, larmorFreq);
        putI32(config, 56, nbPulse);
        for (int i = 0; i < 11; ++i) putI32(config, 60 + 4 * i, sequenceWords[i]);
        putI16(config, 928, configDivider);
        out += config;
        QByteArray param(104, '\0');
        putF32(param, 0, kAmpl);
        putF32(param, 8, noise);
        putF32(param, 32, uant);
        putF32(param, 36, zAnt);
        putI32(param, 48, stackCorrect);
        putI32(param, 56, pulseNumber);
        putF32(param, 68, batterie);
        out += param;
        for (const auto& r : rx) {
            if (!r) {
                out += word(0);
                continue;
            }
            out += word(r->blockSize);
            QByteArray rec(176, '\0');
            // The record's first word is fixed at 1; everything else in it stays zero besides the
            // divider.
            putI32(rec, 0, 1);
            putI32(rec, 100, r->divider);
            out += rec;
            for (const QByteArray& s : r->signal) out += s;
        }
        if (tx) {
            // The 72 counts the 4-byte true frequency plus 68 zero bytes. The two pulse channel
            // sections that follow are not included.
            out += word(72);
            QByteArray f(4, '\0');
            putF32(f, 0, txTrueFreq);
            out += f;
            out += QByteArray(68, '\0');
            for (const QByteArray& c : txChannel) out += c;
        } else {
            // With no transmitter, only a zero length word follows the receivers.
            out += word(0);
        }
        // tail lets a test append extra bytes past the last block.
        return out + tail;
    }
};

// The file the tests use most: receivers 1 and 3 present, 2 and 4 absent, a
// transmitter block with both pulse channels.
inline ProFile standardFile() {
    ProFile p;
    p.sequenceWords = {1920, 0, 5, 0, 4608, 0, 0, 0, -3, 0, 12345};
    Receiver r1;
    r1.signal[0] = channel({1.0f, 2.0f});
    r1.signal[1] = channel({1.5f, -0.03125f, 12345.678f, 0.0f});
    r1.signal[2] = word(0);
    r1.signal[3] = channel({9.0f, 9.0f, 9.0f}); // replaced by transmitter pulse 1
    Receiver r3;
    r3.divider = 8;
    r3.signal[0] = word(0);
    r3.signal[1] = channel({-7.25f});
    r3.signal[2] = channel({0.5f, 0.25f});
    r3.signal[3] = word(0);
    p.rx[0] = r1;
    p.rx[2] = r3;
    p.txChannel[0] = channel({100.0f, -100.5f});
    p.txChannel[1] = channel({3.0f});
    return p;
}

inline bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // A short write counts as failure. Opening WriteOnly truncates an existing file first.
    return f.write(data) == data.size();
}

} // namespace pro_fixture
