/*
 * Checks PageChecksum::compute against a plain one-bit-at-a-time reference, and checks that a page
 * whose last Reserved bytes hold its checksum reveals any single flipped bit together with its
 * position.
 */
#include "data/sqlite/PageChecksum.h"

#include <QRandomGenerator>

#include <vector>

#include <gtest/gtest.h>

namespace {

// The checksum one bit at a time, straight from its polynomial: what every file already written holds.
quint64 bitByBit(const unsigned char *data, size_t size)
{
    // Reflected form: the low bit decides whether the shifted value is XORed with the polynomial;
    // it starts at zero and has no final XOR.
    quint64 crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xC96C5795D7870F42ULL : crc >> 1;
    }
    return crc;
}

} // namespace

TEST(PageChecksum, EightBytesAtATimeGiveTheChecksumOfThePolynomialAtAnyLengthAndAlignment)
{
    QRandomGenerator random(20261213);
    std::vector<unsigned char> bytes(4096 + 8);
    for (unsigned char &b : bytes)
        b = static_cast<unsigned char>(random.bounded(256));
    // Starts 1, 3 and 7 break eight-byte alignment, and lengths on both sides of multiples of
    // eight leave every kind of tail; the eight spare bytes keep start 7 with length 4096 inside
    // the buffer.
    for (size_t start : {0, 1, 3, 7}) {
        for (size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 100, 4088, 4096}) {
            SCOPED_TRACE(testing::Message() << "inizio " << start << ", lunghezza " << size);
            EXPECT_EQ(PageChecksum::compute(bytes.data() + start, qsizetype(size)), bitByBit(bytes.data() + start, size));
        }
    }
}

TEST(PageChecksum, AOneBitFlipIsFoundWhereverItIs)
{
    const int pageSize = 4096;
    std::vector<unsigned char> page(pageSize);
    QRandomGenerator random(7);
    for (unsigned char &b : page)
        b = static_cast<unsigned char>(random.bounded(256));
    const quint64 sum = PageChecksum::compute(page.data(), pageSize - PageChecksum::Reserved);
    for (int i = 0; i < 8; ++i)
        page[size_t(pageSize - PageChecksum::Reserved + i)] = static_cast<unsigned char>(sum >> (56 - 8 * i));
    ASSERT_TRUE(PageChecksum::matches(page.data(), pageSize));
    // Bits inside the checksummed part and, last, inside the reserved bytes; singleFlippedBit
    // counts byte times eight plus the bit within the byte, and each flip is undone before the
    // next.
    for (qint64 bit : {qint64(0), qint64(13), qint64(8 * 2000 + 5), qint64(8 * (pageSize - PageChecksum::Reserved) - 1),
                       qint64(8 * (pageSize - PageChecksum::Reserved) + 9)}) {
        page[size_t(bit / 8)] ^= static_cast<unsigned char>(1u << (bit % 8));
        EXPECT_FALSE(PageChecksum::matches(page.data(), pageSize));
        EXPECT_EQ(PageChecksum::singleFlippedBit(page.data(), pageSize), bit);
        page[size_t(bit / 8)] ^= static_cast<unsigned char>(1u << (bit % 8));
    }
}
