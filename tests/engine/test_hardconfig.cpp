// Hardware record, measured parameters and fault flags: images, defaults,
// Clear, the key=value displays and the flag lamps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/HardConfig.h"
#include "platform/Format.h"
#include "support/FakeServices.h"

namespace {

// Reads four bytes starting at off as a little-endian word: the loop starts at the highest byte
// and shifts each lower one in. Bytes 00 00 80 3F give 0x3F800000. The caller must keep off + 3
// inside the array.
uint32_t U32At(const QByteArray& a, int off) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(a[off + i]);
    return v;
}
// Reinterprets the bit pattern of the word as a float through memcpy, so 0x3F800000 reads back as
// 1.0f.
float F32At(const QByteArray& a, int off) {
    uint32_t b = U32At(a, off);
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// Views that record every call as one line of text.
struct Recorder {
    // Every view call in order, so a test can compare the whole sequence at once.
    std::vector<std::string> calls;
    // Overwritten by each Show on either list view, so it holds only the most recent list.
    plat::StringList lastList;
};

// Installs itself as the view factory for its whole lifetime and removes itself on destruction, so
// no later code reaches a destroyed Recorder. It must be built before the object whose constructor
// asks for views, as TFlagError's does.
class RecordingFactory : public ViewFactory {
public:
    explicit RecordingFactory(Recorder& r) : r_(r) { setViewFactory(this); }
    ~RecordingFactory() override { setViewFactory(nullptr); }

    // Each make method returns a small local view that holds a reference to the shared Recorder
    // and writes its arguments as text.
    std::unique_ptr<DcDcView> makeDcDcView() override {
        struct V : DcDcView {
            Recorder& r; explicit V(Recorder& r) : r(r) {}
            void SetFlag(int i) override { r.calls.push_back("dcdc.flag " + std::to_string(i)); }
        };
        return std::make_unique<V>(r_);
    }
    std::unique_ptr<BatView> makeBatView() override {
        struct V : BatView {
            Recorder& r; explicit V(Recorder& r) : r(r) {}
            void SetFlag(int i) override { r.calls.push_back("bat.flag " + std::to_string(i)); }
        };
        return std::make_unique<V>(r_);
    }
    std::unique_ptr<WarningLblView> makeWarningLblView() override {
        struct V : WarningLblView {
            Recorder& r; explicit V(Recorder& r) : r(r) {}
            void SetVisible(int f, int k) override {
                r.calls.push_back("warn " + std::to_string(f) + " " + std::to_string(k));
            }
        };
        return std::make_unique<V>(r_);
    }
    std::unique_ptr<HardConfigView> makeHardConfigView() override {
        struct V : HardConfigView {
            Recorder& r; explicit V(Recorder& r) : r(r) {}
            void Show(const plat::StringList& l) override { r.calls.push_back("hard.show"); r.lastList = l; }
        };
        return std::make_unique<V>(r_);
    }
    std::unique_ptr<ParameterView> makeParameterView() override {
        struct V : ParameterView {
            Recorder& r; explicit V(Recorder& r) : r(r) {}
            void Show(const plat::StringList& l) override { r.calls.push_back("param.show"); r.lastList = l; }
        };
        return std::make_unique<V>(r_);
    }

private:
    Recorder& r_;
};

class HardConfigTest : public ::testing::Test {
protected:
    // Formatted numbers such as "1.23" and "12.3" are expected with a point, so the separator is
    // set before each test.
    void SetUp() override { plat::setDecimalSeparator(QLatin1Char('.')); }
    // The args given through setArgs are read when a THardConfig is constructed, which is why each
    // case builds a new one.
    testing_support::FakeServices services;
};

} // namespace

TEST_F(HardConfigTest, DefaultImageIsPinnedAtItsOffsets) {
    THardConfig h;
    QByteArray img = h.ToImage();
    // The default image is 88 bytes. The reserved half-word holds -1, BoardType holds -1, and
    // every byte from 56 to the end is zero.
    ASSERT_EQ(img.size(), 88);
    EXPECT_EQ(static_cast<uint8_t>(img[0]), 0);
    EXPECT_EQ(static_cast<uint8_t>(img[1]), 0);
    EXPECT_EQ(static_cast<uint8_t>(img[2]), 0xFF);   // reserved -1
    EXPECT_EQ(static_cast<uint8_t>(img[3]), 0xFF);
    EXPECT_EQ(U32At(img, 4), 0xFFFFFFFFu);           // BoardType -1
    EXPECT_EQ(U32At(img, 8), 0x3F800000u);           // UdcScale 1.0
    EXPECT_EQ(U32At(img, 16), 80u);
    EXPECT_EQ(U32At(img, 20), 430u);
    EXPECT_EQ(U32At(img, 28), 81u);
    EXPECT_EQ(U32At(img, 32), 2600u);
    EXPECT_EQ(U32At(img, 44), 3u);
    EXPECT_EQ(F32At(img, 48), 1321.0f);
    EXPECT_EQ(U32At(img, 52), 512u);
    for (int i = 56; i < 88; ++i) ASSERT_EQ(img[i], 0) << i;
}

// Only an exact first argument "98" changes the default 512 to 8. An empty list, "98" in second
// place, or "980" leave it alone.
TEST_F(HardConfigTest, WindowsCompatibleFollowsTheFirstWord) {
    struct Case { QStringList args; int expected; } cases[] = {
        {{}, 512}, {{"98"}, 8}, {{"test", "98"}, 512}, {{"980"}, 512},
    };
    for (const Case& c : cases) {
        services.setArgs(c.args);
        THardConfig h;
        EXPECT_EQ(h.WindowsCompatible, c.expected) << c.args.join(' ').toStdString();
    }
}

// The image round-trips byte for byte. An image one byte short throws, and the target keeps its
// defaults, so BoardType stays -1.
TEST_F(HardConfigTest, ImageRoundTripAndShortImage) {
    StHardConfig a;
    a.VersionMinor = 5;
    a.VersionMajor = 200;
    a.BoardType = 7;
    a.UdcScale = 0.25f;
    a.UantScale = 1000.5f;
    a.WindowsCompatible = 8;
    StHardConfig b;
    b.FromImage(a.ToImage());
    EXPECT_EQ(b.ToImage(), a.ToImage());
    EXPECT_EQ(b.VersionMajor, 200);
    StHardConfig c;
    EXPECT_THROW(c.FromImage(a.ToImage().left(87)), plat::Exception);
    EXPECT_EQ(c.BoardType, -1);   // a short image changes nothing
}

// Seven lines. While at defaults, UAntMax and IAntMax both show " std."; changing only IAntMax
// switches both lines to numbers.
TEST_F(HardConfigTest, HardwareListStandardAndExplicitLoopLimits) {
    THardConfig h;
    h.VersionMajor = 2;
    h.VersionMinor = 5;
    h.BoardType = 3;
    plat::StringList l = h.HardwareList();
    ASSERT_EQ(l.count(), 7);
    EXPECT_EQ(l[0], "Version=2.5    <3>");
    EXPECT_EQ(l[1], "NbDcDc=1");
    EXPECT_EQ(l[2], "UdcMax=430");
    EXPECT_EQ(l[3], "UdcMin=8");
    EXPECT_EQ(l[4], "UAntMax= std.");
    EXPECT_EQ(l[5], "IAntMax= std.");
    EXPECT_EQ(l[6], "WindowsCompatible=512");
    h.IAntMax = 251;
    l = h.HardwareList();
    EXPECT_EQ(l[4], "UAntMax=2600");
    EXPECT_EQ(l[5], "IAntMax=251");
    // 255 must print as 255, not -1, so the version bytes are formatted unsigned.
    h.VersionMajor = 255;   // bytes are unsigned
    EXPECT_EQ(h.HardwareList()[0], "Version=255.5    <3>");
}

// Show builds one HardConfigView through the installed factory and hands it the hardware list.
TEST_F(HardConfigTest, ShowHandsTheListToTheView) {
    Recorder rec;
    RecordingFactory f(rec);
    THardConfig h;
    h.Show();
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.lastList.value("NbDcDc"), "1");
}

// The parameter image is 104 bytes. Bytes 100 to 103 are written as zero, and whatever FromImage
// finds there is not kept, as the round trip shows.
TEST_F(HardConfigTest, ParameterImagePinnedWithAZeroAddressSlot) {
    TParameter p;
    p.KAmpl = 2.5f;
    p.PulseNumber = 7;
    p.StackCount = 12;
    p.Batterie = 12.5f;
    QByteArray img = p.ToImage();
    ASSERT_EQ(img.size(), 104);
    EXPECT_EQ(F32At(img, 0), 2.5f);
    EXPECT_EQ(F32At(img, 24), 1.0f);    // AdcScale
    EXPECT_EQ(U32At(img, 56), 7u);
    EXPECT_EQ(U32At(img, 60), 0xFFFFFFFFu);   // LastMoment -1
    EXPECT_EQ(F32At(img, 64), 1.0f);    // SampleInterval
    EXPECT_EQ(F32At(img, 68), 12.5f);
    EXPECT_EQ(U32At(img, 72), 12u);
    for (int i = 76; i < 104; ++i) ASSERT_EQ(img[i], 0) << i;
    // A stored address in the slot is ignored.
    QByteArray withAddress = img;
    withAddress[100] = 0x78;
    withAddress[103] = 0x12;
    TParameter q;
    q.FromImage(withAddress);
    EXPECT_EQ(q.ToImage(), img);
    EXPECT_THROW(q.FromImage(img.left(103)), plat::Exception);
}

// Clear resets every field except ZAnt, UGenMax, Batterie and StackCount. Comparing images checks
// all fields at once against a fresh object with just those four set.
TEST_F(HardConfigTest, ClearKeepsImpedanceGeneratorLimitBatteryAndStackCount) {
    TParameter p;
    p.KAmpl = 3; p.IAnt = 4; p.Noise = 5; p.PhCalib = 6; p.PhSignal = 7; p.RangeReel = 8;
    p.AdcScale = 9; p.CurrentScale = 10; p.Uant = 11; p.ZAnt = 12; p.UGen = 13; p.UGenMax = 14;
    p.StackCorrect = 15; p.StackError = 16; p.PulseNumber = 17; p.LastMoment = 18;
    p.SampleInterval = 19; p.Batterie = 20; p.StackCount = 21;
    p.Clear();
    TParameter fresh;
    fresh.ZAnt = 12; fresh.UGenMax = 14; fresh.Batterie = 20; fresh.StackCount = 21;
    EXPECT_EQ(p.ToImage(), fresh.ToImage());
}

// ParameterList(0.0) gives 14 lines with no RemainingTime. ZAnt 1.234 prints as "1.23", Batterie
// 12.34 as "12.3", and KAmpl, zero after Clear, prints empty. With 1.5, RemainingTime appears as
// the fourth line.
TEST_F(HardConfigTest, ParameterListAfterClear) {
    TViewParameter v;
    v.ZAnt = 1.234f;
    v.UGenMax = 300;
    v.Batterie = 12.34f;
    v.KAmpl = 55.0f;
    v.Clear();
    plat::StringList l = v.ParameterList(0.0);
    EXPECT_EQ(l.count(), 14);
    EXPECT_EQ(l.indexOfName("RemainingTime"), -1);
    EXPECT_EQ(l[0], "KAmpl=");          // 0 with "#" is empty
    EXPECT_EQ(l.value("PulseNumber"), "0");
    EXPECT_EQ(l.value("ZAnt"), "1.23");
    EXPECT_EQ(l.value("UGenMax"), "300");
    EXPECT_EQ(l.value("Batterie"), "12.3");
    QStringList names;
    for (const QString& line : l.lines()) names << plat::StringList::nameOf(line);
    EXPECT_EQ(names.join(','), "KAmpl,Noise,ZAnt,StackCorrect,StackError,PulseNumber,PhSignal,PhCalib,"
                               "RangeReel,Uant,IAnt,UGen,UGenMax,Batterie");
    l = v.ParameterList(1.5);
    EXPECT_EQ(l[3], "RemainingTime=12:00");
}

// Building TFlagError alone records the five start calls. After SetBatteryError(0) records
// nothing, the six setters that follow produce eight entries. With these flags set, IsOk stays
// true and GetError stays 0.
TEST_F(HardConfigTest, FlagLampsAndLabels) {
    Recorder rec;
    RecordingFactory f(rec);
    TFlagError flags;
    std::vector<std::string> start = {"dcdc.flag 0", "warn 0 4", "warn 0 2", "warn 0 3", "warn 0 1"};
    EXPECT_EQ(rec.calls, start);
    rec.calls.clear();
    flags.SetBatteryError(0);
    EXPECT_TRUE(rec.calls.empty());   // 0 leaves the battery image alone
    flags.SetBatteryError(1);
    flags.SetOverHeat(1);
    flags.SetOverHeat(3);
    flags.SetDoorOpen(1);
    flags.SetMissingLoop(2);
    flags.SetBoomError(0);
    std::vector<std::string> expect = {"bat.flag 2", "dcdc.flag 2", "warn 1 4", "dcdc.flag 0", "warn 1 4",
                                       "warn 1 2", "warn 1 1", "warn 0 3"};
    EXPECT_EQ(rec.calls, expect);
    EXPECT_EQ(flags.OverHeat, 3);
    EXPECT_EQ(flags.MissingLoop, 2);
    EXPECT_EQ(flags.BatteryLow, 1);
    EXPECT_TRUE(flags.IsOk());
    EXPECT_EQ(flags.GetError(), 0);
}
