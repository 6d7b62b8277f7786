// Little-endian byte images of the records that are also file or wire images.
// Records are never copied to a file as C++ structs: each field is written and
// read explicitly at its offset, and every read is bounds-checked.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/Services.h"

namespace plat {

// Appends fields to a growing image.
class ByteWriter {
public:
    explicit ByteWriter(QByteArray& out) : out_(out) {}

    void u8(uint8_t v) { out_.append(static_cast<char>(v)); }
    void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
    void u16(uint16_t v) { u8(v & 0xFF); u8(v >> 8); }
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void u32(uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v) { uint32_t b; std::memcpy(&b, &v, 4); u32(b); }
    void f64(double v) { uint64_t b; std::memcpy(&b, &v, 8); u32(b & 0xFFFFFFFFu); u32(b >> 32); }
    void bytes(const void* p, size_t n) { out_.append(static_cast<const char*>(p), static_cast<qsizetype>(n)); }
    void zeros(size_t n) { out_.append(static_cast<qsizetype>(n), '\0'); }
    // A zero-terminated text in a fixed field of n bytes: cut to n - 1
    // characters so the terminator always fits, the rest zero-filled.
    void fixedText(const char* s, size_t n) {
        size_t len = s ? ::strnlen(s, n) : 0;
        if (len > n - 1) len = n - 1;
        bytes(s, len);
        zeros(n - len);
    }
    // Writes the raw bytes of a fixed char field as they stand.
    void fixedBytes(const char* s, size_t n) { bytes(s, n); }
    qsizetype size() const { return out_.size(); }

private:
    QByteArray& out_;
};

// Reads fields from an image in order; reading past the end throws.
class ByteReader {
public:
    ByteReader(const char* data, size_t size) : p_(reinterpret_cast<const uint8_t*>(data)), n_(size) {}
    explicit ByteReader(const QByteArray& a) : ByteReader(a.constData(), static_cast<size_t>(a.size())) {}

    uint8_t u8() { need(1); return p_[pos_++]; }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    uint16_t u16() { uint16_t lo = u8(); return static_cast<uint16_t>(lo | (uint16_t(u8()) << 8)); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    uint32_t u32() { uint32_t lo = u16(); return lo | (uint32_t(u16()) << 16); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() { uint32_t b = u32(); float v; std::memcpy(&v, &b, 4); return v; }
    double f64() { uint64_t lo = u32(); uint64_t hi = u32(); uint64_t b = lo | (hi << 32); double v; std::memcpy(&v, &b, 8); return v; }
    void bytes(void* dst, size_t n) { need(n); std::memcpy(dst, p_ + pos_, n); pos_ += n; }
    void skip(size_t n) { need(n); pos_ += n; }
    // A fixed text field of n bytes; the last byte of dst is forced to zero so
    // that a stored text without its terminator never runs past the field.
    void fixedText(char* dst, size_t n) { bytes(dst, n); dst[n - 1] = '\0'; }

    size_t pos() const { return pos_; }
    size_t remaining() const { return n_ - pos_; }
    void seek(size_t pos) { if (pos > n_) throw Exception("Read beyond end of data"); pos_ = pos; }

private:
    void need(size_t n) const {
        if (n > n_ - pos_) throw Exception("Read beyond end of data");
    }
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

} // namespace plat
