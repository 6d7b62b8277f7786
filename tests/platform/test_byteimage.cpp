/*
 * Checks the byte-image writer and reader against each other: values go out in little-endian order
 * and read back the same, any read, skip or seek past the end throws plat::Exception, and
 * fixed-width text is cut or terminated to fit its field.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ByteImage.h"

TEST(ByteImage, RoundTripLittleEndian) {
    QByteArray a;
    plat::ByteWriter w(a);
    w.u8(0xAB);
    w.i16(-2);
    w.u32(0x01020304);
    w.i32(-1);
    w.f32(2000.0f);
    w.f64(-0.5);
    w.fixedText("abc", 6);
    ASSERT_EQ(a.size(), 1 + 2 + 4 + 4 + 4 + 8 + 6);
    // The u32 starts at offset 3, after the one-byte u8 and the two-byte i16, with its lowest byte
    // first.
    EXPECT_EQ(a.mid(3, 4), QByteArray("\x04\x03\x02\x01", 4));
    // Offset 11 is 1 + 2 + 4 + 4, where the f32 follows the two 32-bit integers.
    EXPECT_EQ(a.mid(11, 4), QByteArray("\x00\x00\xFA\x44", 4));

    plat::ByteReader r(a);
    EXPECT_EQ(r.u8(), 0xAB);
    EXPECT_EQ(r.i16(), -2);
    EXPECT_EQ(r.u32(), 0x01020304u);
    EXPECT_EQ(r.i32(), -1);
    EXPECT_EQ(r.f32(), 2000.0f);
    EXPECT_EQ(r.f64(), -0.5);
    char text[6];
    r.fixedText(text, 6);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteImage, ReadsPastTheEndThrow) {
    const QByteArray a("\x01\x02\x03", 3);
    EXPECT_THROW(plat::ByteReader(a).u32(), plat::Exception);
    EXPECT_THROW(plat::ByteReader(a).f64(), plat::Exception);
    plat::ByteReader r(a);
    EXPECT_EQ(r.u16(), 0x0201);
    char buf[4];
    EXPECT_THROW(r.bytes(buf, 2), plat::Exception);
    EXPECT_THROW(r.skip(5), plat::Exception);
    // Seeking to 3, the very end, is allowed; only a position past it throws, and a read from the
    // end then throws.
    EXPECT_THROW(r.seek(4), plat::Exception);
    r.seek(3);
    EXPECT_THROW(r.u8(), plat::Exception);
    plat::ByteReader empty(nullptr, 0);
    EXPECT_THROW(empty.i8(), plat::Exception);
}

TEST(ByteImage, FixedTextCutAndTerminatorForced) {
    QByteArray a;
    plat::ByteWriter w(a);
    w.fixedText("abcdefgh", 4);  // cut so the terminator fits
    EXPECT_EQ(a, QByteArray("abc\0", 4));

    const QByteArray full("wxyz", 4);  // a stored text with no terminator
    plat::ByteReader r(full);
    char text[5];
    std::memset(text, 'q', sizeof text);
    // Only 3 characters and a terminator are stored in text, even though the stored field fills
    // all 4 bytes.
    r.fixedText(text, 4);
    EXPECT_STREQ(text, "wxy");
}
