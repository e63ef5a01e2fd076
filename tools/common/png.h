// A small PNG writer for the project's tools: 8-bit RGB, one IDAT, deflate
// with fixed Huffman codes and a hash-chain matcher. Screenshots of window
// areas compress well enough with that, and nothing outside the C++ library
// is needed. Header only; shared by the demo and the picture tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kbpng {

// Tells EncodePng how to read the caller's rows. Both orders end up as R, G, B bytes in the file,
// so the fourth byte of a Bgrx32 pixel is never stored.
enum class Pixels {
    Rgb24,   // R, G, B bytes
    Bgrx32,  // B, G, R, unused: a 32-bit DIB section's rows
};

namespace detail {

// Table-driven CRC-32, with the table filled at the first call. The value is inverted on entry and
// on exit, so an earlier result can be passed as `crc` to carry on over a further piece of data.
inline uint32_t Crc32(const uint8_t *p, size_t n, uint32_t crc = 0)
{
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < n; i++)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The checksum that ends a zlib stream. Reducing both sums at each byte keeps them below 65521, so
// neither can overflow and `b` fits the upper 16 bits. Empty input gives 1.
inline uint32_t Adler32(const uint8_t *p, size_t n)
{
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < n; i++) {
        a = (a + p[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Packs bit fields into bytes, lowest bit first, as deflate wants. It appends to the caller's
// vector, which must outlive it, and between calls holds back up to 7 bits. Call Flush before
// appending anything else to that vector.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t> &out) : out_(out) {}
    // `v` must have no bits set above `count`, since they would be ORed into the fields that
    // follow.
    void Bits(uint32_t v, int count)
    {
        acc_ |= v << n_;
        n_ += count;
        while (n_ >= 8) {
            out_.push_back(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            n_ -= 8;
        }
    }
    // Huffman codes go most significant bit first.
    void Code(uint32_t code, int len)
    {
        // Bits sends the lowest bit first, so the code is mirrored beforehand: 01101 with length 5
        // goes in as 10110.
        uint32_t r = 0;
        for (int i = 0; i < len; i++)
            r |= ((code >> i) & 1u) << (len - 1 - i);
        Bits(r, len);
    }
    // Pads the last partial byte with zero bits; does nothing when the output already ends on a
    // byte boundary.
    void Flush()
    {
        if (n_ > 0)
            out_.push_back(static_cast<uint8_t>(acc_));
        acc_ = 0;
        n_ = 0;
    }

private:
    std::vector<uint8_t> &out_;
    uint32_t acc_ = 0;
    int n_ = 0;
};

// Writes a literal (0 to 255), the end of block (256) or a length symbol with the fixed code
// table. Literal 65 becomes 0x71 in 8 bits, while 256 is seven zero bits.
inline void Symbol(BitWriter &bw, int sym)
{
    if (sym <= 143)
        bw.Code(0x30 + sym, 8);
    else if (sym <= 255)
        bw.Code(0x190 + sym - 144, 9);
    else if (sym <= 279)
        bw.Code(sym - 256, 7);
    else
        bw.Code(0xC0 + sym - 280, 8);
}

// Writes a back reference as length symbol, extra bits, distance code, extra bits. `len` must be 3
// to 258 and `dist` 1 to 32768, or the searches below leave the tables. Length 20 gives symbol 269
// (base 19) plus 1 in two extra bits; distance 100 gives code 13 (base 97) plus 3 in five.
inline void Match(BitWriter &bw, int len, int dist)
{
    static const int lenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int lenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const int distBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const int distExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    // Searching from the top makes length 258 take its own entry without extra bits, not the one
    // based at 227.
    int li = 28;
    while (lenBase[li] > len)
        li--;
    Symbol(bw, 257 + li);
    bw.Bits(len - lenBase[li], lenExtra[li]);
    int di = 29;
    while (distBase[di] > dist)
        di--;
    bw.Code(di, 5);
    bw.Bits(dist - distBase[di], distExtra[di]);
}

// zlib stream of one fixed-Huffman block.
inline std::vector<uint8_t> Deflate(const std::vector<uint8_t> &in)
{
    constexpr int kWindow = 32768, kMinMatch = 3, kMaxMatch = 258, kChain = 48;
    constexpr int kHashBits = 15;
    std::vector<uint8_t> out{0x78, 0x01};
    BitWriter bw(out);
    bw.Bits(1, 1);  // final block
    bw.Bits(1, 2);  // fixed codes

    const size_t n = in.size();
    // `head` holds the latest position for each hash and `prev` links a position to the one before
    // it with the same hash; -1 ends a chain. `prev` is a ring indexed by position modulo the
    // window.
    std::vector<int> head(1u << kHashBits, -1), prev(kWindow, -1);
    auto hash = [&](size_t i) {
        uint32_t v = in[i] | (in[i + 1] << 8) | (in[i + 2] << 16);
        return (v * 2654435761u) >> (32 - kHashBits);
    };
    auto insert = [&](size_t i) {
        // The hash reads three bytes, so the last two positions are never entered.
        if (i + kMinMatch > n)
            return;
        uint32_t h = hash(i);
        prev[i % kWindow] = head[h];
        head[h] = static_cast<int>(i);
    };

    size_t i = 0;
    while (i < n) {
        int bestLen = 0, bestDist = 0;
        if (i + kMinMatch <= n) {
            // The search runs before position i is inserted, so it cannot find itself.
            int cand = head[hash(i)];
            int limit = static_cast<int>(n - i < kMaxMatch ? n - i : kMaxMatch);
            for (int chain = 0; cand >= 0 && chain < kChain; chain++) {
                int dist = static_cast<int>(i) - cand;
                // Chains run from newer to older, so the rest are too far as well. Beyond this
                // distance the ring slot may also belong to a later position.
                if (dist > kWindow - 1)
                    break;
                int len = 0;
                // The compared ranges may overlap, which turns runs into one match: "aaaaaa"
                // becomes a literal and a match of length 5 at distance 1.
                while (len < limit && in[cand + len] == in[i + len])
                    len++;
                if (len > bestLen) {
                    bestLen = len;
                    bestDist = dist;
                    if (len == limit)
                        break;
                }
                int next = prev[cand % kWindow];
                if (next >= cand)
                    break;
                cand = next;
            }
        }
        if (bestLen >= kMinMatch) {
            Match(bw, bestLen, bestDist);
            // Positions inside the match are entered too, so later matches can start there.
            for (int k = 0; k < bestLen; k++)
                insert(i + k);
            i += bestLen;
        } else {
            Symbol(bw, in[i]);
            insert(i);
            i++;
        }
    }
    Symbol(bw, 256);
    bw.Flush();
    // The checksum covers the uncompressed input and follows, highest byte first, on the byte
    // boundary left by Flush.
    uint32_t ad = Adler32(in.data(), in.size());
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>(ad >> s));
    return out;
}

inline void Put32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(static_cast<uint8_t>(x >> s));
}

// Appends length, type, data and CRC. The length counts the data alone, while the CRC covers type
// and data, hence `start` is taken after the length is written. `type` must have at least four
// characters.
inline void Chunk(std::vector<uint8_t> &file, const char *type, const std::vector<uint8_t> &data)
{
    Put32(file, static_cast<uint32_t>(data.size()));
    size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    Put32(file, Crc32(file.data() + start, file.size() - start));
}

}  // namespace detail

// Encodes w x h pixels, rows top-down, `stride` bytes apart.
inline std::vector<uint8_t> EncodePng(int w, int h, const void *pixels, int stride, Pixels order)
{
    using namespace detail;
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    std::vector<uint8_t> raw, line(rowBytes), up(rowBytes, 0), best, trial(rowBytes);
    // Each row is one filter byte plus its RGB bytes, so 10 x 2 pixels make 62 bytes.
    raw.reserve((rowBytes + 1) * h);
    for (int y = 0; y < h; y++) {
        const uint8_t *src = static_cast<const uint8_t *>(pixels) + static_cast<size_t>(y) * stride;
        for (int x = 0; x < w; x++) {
            if (order == Pixels::Rgb24) {
                line[3 * x] = src[3 * x];
                line[3 * x + 1] = src[3 * x + 1];
                line[3 * x + 2] = src[3 * x + 2];
            } else {
                line[3 * x] = src[4 * x + 2];
                line[3 * x + 1] = src[4 * x + 1];
                line[3 * x + 2] = src[4 * x];
            }
        }
        // Filter 0 (none), 1 (sub) or 2 (up): the one with the smallest sum of magnitudes.
        int bestType = 0;
        long bestScore = -1;
        for (int type = 0; type <= 2; type++) {
            long score = 0;
            for (size_t k = 0; k < rowBytes; k++) {
                // `ref` comes from unfiltered bytes: the same channel one pixel to the left, or
                // the row above. Both count as 0 outside the image.
                uint8_t ref = type == 0 ? 0 : type == 1 ? (k >= 3 ? line[k - 3] : 0) : up[k];
                trial[k] = static_cast<uint8_t>(line[k] - ref);
                // Differences wrap modulo 256, so 255 is scored as 1, like a step of -1.
                score += trial[k] < 128 ? trial[k] : 256 - trial[k];
            }
            // A tie keeps the lower type. On the first row `up` is all zeros, so type 2 equals
            // type 0 and is not chosen.
            if (bestScore < 0 || score < bestScore) {
                bestScore = score;
                bestType = type;
                best = trial;
            }
        }
        raw.push_back(static_cast<uint8_t>(bestType));
        raw.insert(raw.end(), best.begin(), best.end());
        up = line;
    }

    std::vector<uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, static_cast<uint32_t>(w));
    Put32(ihdr, static_cast<uint32_t>(h));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no interlace
    Chunk(file, "IHDR", ihdr);
    Chunk(file, "IDAT", Deflate(raw));
    Chunk(file, "IEND", {});
    return file;
}

// Returns false for an empty size, null pixels, or a failed open, write or close. The image is
// encoded before the file is opened; a failed write can leave a partial file behind.
inline bool WritePng(const char *path, int w, int h, const void *pixels, int stride, Pixels order)
{
    if (w <= 0 || h <= 0 || !pixels)
        return false;
    std::vector<uint8_t> file = EncodePng(w, h, pixels, stride, order);
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // The close comes first in the expression so that it happens even after a short write;
    // buffered data may only fail to reach the disk here.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

}  // namespace kbpng
