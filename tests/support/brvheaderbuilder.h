#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Builds dongle data file headers byte by byte at their file offsets, for loader and view tests.
class BrvHeaderBuilder
{
public:
    static constexpr int headerSize = 371;

    BrvHeaderBuilder() : bytes(headerSize, '\0') {}

    BrvHeaderBuilder &lockedFlag(quint8 value) { return byte(18, value); }
    BrvHeaderBuilder &stateFlags(quint32 a, quint32 b, quint32 c)
    {
        return u32(20, a).u32(24, b).u32(28, c);
    }
    BrvHeaderBuilder &serialNumber(const QByteArray &text) { return span(32, 128, text); }
    BrvHeaderBuilder &vin(const QByteArray &text) { return span(160, 20, text); }
    BrvHeaderBuilder &partNumber1(const QByteArray &text) { return span(180, 32, text); }
    BrvHeaderBuilder &partNumber1Software(quint16 a, quint16 b) { return u16(212, a).u16(214, b); }
    BrvHeaderBuilder &partNumber2(const QByteArray &text) { return span(216, 128, text); }
    BrvHeaderBuilder &partNumber2Software(quint16 a, quint16 b) { return u16(344, a).u16(346, b); }
    BrvHeaderBuilder &softwareVersion(quint16 word) { return u16(349, word); }
    BrvHeaderBuilder &version(quint8 major, quint8 minor)
    {
        return softwareVersion(quint16(major << 8 | minor));
    }
    BrvHeaderBuilder &articleNumber(const QByteArray &text) { return span(351, 20, text); }

    BrvHeaderBuilder &byte(int offset, quint8 value)
    {
        bytes[offset] = char(value);
        return *this;
    }
    BrvHeaderBuilder &u16(int offset, quint16 value) { return number(offset, value, 2); }
    BrvHeaderBuilder &u32(int offset, quint32 value) { return number(offset, value, 4); }
    // Little-endian, byte by byte.
    BrvHeaderBuilder &number(int offset, quint32 value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
        return *this;
    }
    // Writes text into a span of the given size; texts shorter than the span end with a NUL,
    // texts as long as the span fill it without one.
    BrvHeaderBuilder &span(int offset, int size, const QByteArray &text)
    {
        for (int i = 0; i < size; ++i)
            bytes[offset + i] = i < text.size() ? text.at(i) : '\0';
        return *this;
    }

    QByteArray header() const { return bytes; }
    // The header followed by some firmware-like tail bytes that the loader must never read.
    QByteArray fileWithTail(int tailBytes) const
    {
        return bytes + QByteArray(tailBytes, char(0xA5));
    }

    bool writeTo(const QString &path, const QByteArray &content) const
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
               && file.write(content) == content.size();
    }
    bool writeTo(const QString &path) const { return writeTo(path, bytes); }

private:
    QByteArray bytes;
};
