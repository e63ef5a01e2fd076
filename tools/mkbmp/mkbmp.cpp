// mkbmp: turns the key bar's text art into BMP files for the resource script.
//
//   mkbmp <artdir> <outdir>
//
// Every <artdir>/*.art becomes <outdir>/<id>.bmp. The art format is described
// in src/res/art/README.md. Standard library only, so the same source builds
// natively and with the MinGW cross compiler.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Carries "file:line: what" up to main, which prints it and fails.
struct ArtError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A line of 0 stands for the file as a whole and leaves the number out: "x.art: no 'pixels' line"
// as against "x.art:7: ...". Callers rely on this never returning and have no code path after it.
[[noreturn]] void Fail(const std::string &where, int line, const std::string &what)
{
    std::ostringstream os;
    os << where;
    if (line > 0)
        os << ':' << line;
    os << ": " << what;
    throw ArtError(os.str());
}

// A colour and the character that stands for it in the pixel rows. Its index in the palette, not
// the character, is what ends up in the BMP.
struct Colour {
    char ch;
    uint8_t r, g, b;
};

// The starting values mark what has not been given yet. clrUsed needs -1 because 0 is a valid
// setting, while 0 is enough for width and bits since the parser rejects it there. After ParseArt
// the rows hold colour indices, one per char, and no longer the characters of the file.
struct Art {
    std::string file;
    int id = -1;
    int width = 0, height = 0;
    int bits = 0;
    int clrUsed = -1;
    std::vector<Colour> table;      // the BMP's colour table, entry for entry
    std::vector<std::string> rows;  // top row first
};

// The casts to unsigned char are needed because isspace is undefined for negative char values. A
// line of blanks gives an empty string.
std::string Trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Splits at runs of white space, so no word is empty and a non-blank line gives at least one.
std::vector<std::string> Words(const std::string &s)
{
    std::istringstream is(s);
    std::vector<std::string> w;
    for (std::string t; is >> t;)
        w.push_back(t);
    return w;
}

// Opened in binary with the '\r' removed by hand, so files with CRLF and LF line ends parse alike
// on every platform. Entry i is line i + 1 in messages.
std::vector<std::string> ReadLines(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        Fail(p.string(), 0, "cannot open");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

// Whole-token decimal; rejects signs, blanks and trailing junk.
int Number(const std::string &s, const std::string &where, int line, const char *what)
{
    // The limit of six digits keeps the value at 999999 or less, so stoi cannot overflow. Range
    // checks that depend on the field are left to the caller.
    if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
        Fail(where, line, std::string("bad ") + what + " '" + s + "'");
    return std::stoi(s);
}

// Blanks are excluded because rows are trimmed and blank lines skipped, which would lose such
// pixels.
bool LegendChar(const std::string &s)
{
    return s.size() == 1 && std::isgraph(static_cast<unsigned char>(s[0]));
}

// "<char> RRGGBB [words]" -> one colour.
Colour ParseColour(const std::vector<std::string> &w, size_t at, const std::string &where, int line)
{
    // The index at is where the character stands: 0 in a palette file, 1 after the word "colour"
    // in an art file. Words after the hex value are ignored.
    if (w.size() < at + 2)
        Fail(where, line, "colour needs a character and RRGGBB");
    if (!LegendChar(w[at]))
        Fail(where, line, "colour character must be one printable, non-blank character, not '" + w[at] + "'");
    const std::string &hex = w[at + 1];
    if (hex.size() != 6 || !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); }))
        Fail(where, line, "colour must be six hex digits RRGGBB, not '" + hex + "'");
    unsigned long v = std::stoul(hex, nullptr, 16);
    // The narrowing casts keep the low byte of each shift. FF8000 gives r = 255, g = 128 and b =
    // 0.
    return Colour{w[at][0], uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Colours are appended in the order given, and that order is the colour index. A character may
// appear only once, since it must map to a single index, and 256 entries are the most that 8 bits
// per pixel can address.
void AddColour(std::vector<Colour> &pal, const Colour &c, const std::string &where, int line)
{
    for (const Colour &o : pal)
        if (o.ch == c.ch)
            Fail(where, line, std::string("character '") + c.ch + "' is given twice");
    if (pal.size() >= 256)
        Fail(where, line, "more than 256 colours");
    pal.push_back(c);
}

std::vector<Colour> LoadPalette(const fs::path &dir, const std::string &name, const std::string &where, int line)
{
    // Without separators, dots or colons the name can only mean a .pal file directly in the art
    // file's own directory.
    if (name.empty() || name.find_first_of("/\\.:") != std::string::npos)
        Fail(where, line, "palette name '" + name + "' must be a plain name (file <name>.pal)");
    fs::path p = dir / (name + ".pal");
    if (!fs::is_regular_file(p))
        Fail(where, line, "palette file " + p.string() + " not found");
    std::vector<Colour> pal;
    std::vector<std::string> lines = ReadLines(p);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string t = Trim(lines[i]);
        // A leading ';' makes the line a comment, so ';' cannot be a colour character in a palette
        // file. A 'colour' line in an art file can still use it, because the line begins with the
        // keyword.
        if (t.empty() || t[0] == ';')
            continue;
        AddColour(pal, ParseColour(Words(t), 0, p.string(), int(i + 1)), p.string(), int(i + 1));
    }
    if (pal.empty())
        Fail(p.string(), 0, "palette has no colours");
    return pal;
}

// Reads the header up to 'pixels', checks that it is complete, then reads the rows and turns them
// into indices. Anything wrong ends in Fail, so a returned Art is complete and BuildBmp needs no
// checks.
Art ParseArt(const fs::path &path)
{
    const std::string where = path.string();
    Art a;
    a.file = where;
    std::vector<std::string> lines = ReadLines(path);
    std::set<std::string> seen;
    std::vector<Colour> pal;
    bool havePalette = false, inlineColours = false;
    int pixelsLine = 0;
    size_t i = 0;

    for (; i < lines.size(); ++i) {
        const int ln = int(i + 1);
        std::string t = Trim(lines[i]);
        if (t.empty() || t[0] == ';')
            continue;
        std::vector<std::string> w = Words(t);
        const std::string &key = w[0];
        // Handled before the duplicate test below because this keyword may repeat, once per
        // colour.
        if (key == "colour") {
            // A palette without inline colours can only have come from a 'palette' line. Further
            // 'colour' lines pass, since the first one sets both flags.
            if (havePalette && !inlineColours)
                Fail(where, ln, "'colour' lines and 'palette' cannot be mixed");
            havePalette = inlineColours = true;
            if (w.size() < 3)
                Fail(where, ln, "expected: colour <char> RRGGBB");
            AddColour(pal, ParseColour(w, 1, where, ln), where, ln);
            continue;
        }
        // insert reports false for a keyword already in the set, which limits each header keyword
        // to one line.
        if (key != "pixels" && !seen.insert(key).second)
            Fail(where, ln, "'" + key + "' is given twice");
        if (key == "bitmap") {
            if (w.size() != 2)
                Fail(where, ln, "expected: bitmap <id>");
            a.id = Number(w[1], where, ln, "id");
            if (a.id < 1 || a.id > 65535)
                Fail(where, ln, "id must be 1 to 65535");
        } else if (key == "size") {
            if (w.size() != 3)
                Fail(where, ln, "expected: size <width> <height>");
            a.width = Number(w[1], where, ln, "width");
            a.height = Number(w[2], where, ln, "height");
            if (a.width < 1 || a.height < 1 || a.width > 4096 || a.height > 4096)
                Fail(where, ln, "width and height must be 1 to 4096");
        } else if (key == "bits") {
            if (w.size() != 2)
                Fail(where, ln, "expected: bits <1|4|8>");
            a.bits = Number(w[1], where, ln, "bit depth");
            if (a.bits != 1 && a.bits != 4 && a.bits != 8)
                Fail(where, ln, "bits must be 1, 4 or 8");
        } else if (key == "clrused") {
            if (w.size() != 2)
                Fail(where, ln, "expected: clrused <n>");
            a.clrUsed = Number(w[1], where, ln, "clrused");
        } else if (key == "palette") {
            if (w.size() != 2)
                Fail(where, ln, "expected: palette <name>");
            // A second 'palette' line is already caught as a duplicate, so at this point
            // havePalette means that 'colour' lines came first.
            if (havePalette)
                Fail(where, ln, "'palette' and 'colour' lines cannot be mixed");
            havePalette = true;
            pal = LoadPalette(path.parent_path(), w[1], where, ln);
        } else if (key == "pixels") {
            if (w.size() != 1)
                Fail(where, ln, "'pixels' stands alone on its line");
            pixelsLine = ln;
            // The break skips the loop's own increment, so step past the 'pixels' line here; the
            // row loop carries on from the same i.
            ++i;
            break;
        } else {
            Fail(where, ln, "unknown keyword '" + key + "'");
        }
    }

    // Lines count from 1, so 0 means that 'pixels' was never met. Completeness is checked only
    // now, which lets the header keywords come in any order.
    if (!pixelsLine)
        Fail(where, 0, "no 'pixels' line");
    if (a.id < 0)
        Fail(where, pixelsLine, "no 'bitmap <id>' before the pixels");
    if (!a.width)
        Fail(where, pixelsLine, "no 'size <width> <height>' before the pixels");
    if (!a.bits)
        Fail(where, pixelsLine, "no 'bits <n>' before the pixels");
    if (a.clrUsed < 0)
        Fail(where, pixelsLine, "no 'clrused <n>' before the pixels");
    if (!havePalette)
        Fail(where, pixelsLine, "no 'palette <name>' or 'colour' lines before the pixels");

    // The number of values a pixel can take: 2, 16 or 256 for 1, 4 or 8 bits.
    const int full = 1 << a.bits;
    if (a.clrUsed > full)
        Fail(where, 0,
             "clrused " + std::to_string(a.clrUsed) + " is more than " + std::to_string(a.bits) +
                 " bits per pixel can index");
    // As in the BMP header, clrused 0 means a full table: with 4 bits it gives 16 entries, while
    // clrused 5 gives 5.
    const size_t entries = size_t(a.clrUsed ? a.clrUsed : full);
    // Inline colours belong to this bitmap alone and must match the table size exactly. A palette
    // file may hold more colours than needed, and only its first entries are copied into the
    // table.
    if (inlineColours && pal.size() != entries)
        Fail(where, 0,
             "the colour table has " + std::to_string(entries) + " entries but " + std::to_string(pal.size()) +
                 " are given by 'colour' lines");
    if (pal.size() < entries)
        Fail(where, 0,
             "the colour table has " + std::to_string(entries) + " entries but the palette holds only " +
                 std::to_string(pal.size()));
    a.table.assign(pal.begin(), pal.begin() + long(entries));

    // Blank lines may separate stacked states; every other line is one row.
    std::map<char, int> index;
    // Maps the whole palette, not just the part in the table, so that a known character beyond the
    // table gets its own message below instead of "unknown character".
    for (size_t k = 0; k < pal.size(); ++k)
        index[pal[k].ch] = int(k);
    for (; i < lines.size(); ++i) {
        const int ln = int(i + 1);
        std::string row = Trim(lines[i]);
        if (row.empty())
            continue;
        // Tested before the row is added, so the message names the first surplus line. After the
        // loop only too few rows remain possible.
        if (int(a.rows.size()) == a.height)
            Fail(where, ln, "more than " + std::to_string(a.height) + " pixel rows");
        if (int(row.size()) != a.width)
            Fail(where, ln,
                 "row is " + std::to_string(row.size()) + " pixels wide, expected " + std::to_string(a.width));
        // Every character must be found here, because the conversion at the end looks them up
        // without a further check.
        for (size_t x = 0; x < row.size(); ++x) {
            auto it = index.find(row[x]);
            if (it == index.end())
                Fail(where, ln, std::string("unknown character '") + row[x] + "' at column " + std::to_string(x + 1));
            if (size_t(it->second) >= entries)
                Fail(where, ln,
                     std::string("character '") + row[x] + "' is colour " + std::to_string(it->second) +
                         ", outside the " + std::to_string(entries) + "-entry colour table");
        }
        a.rows.push_back(row);
    }
    if (int(a.rows.size()) != a.height)
        Fail(where, 0, std::to_string(a.rows.size()) + " pixel rows, expected " + std::to_string(a.height));

    // Keep the names honest: 210-prev-frame.art must hold bitmap 210.
    std::string stem = path.stem().string();
    size_t digits = 0;
    while (digits < stem.size() && std::isdigit(static_cast<unsigned char>(stem[digits])))
        ++digits;
    // The test for no digits must come first, as stoi throws on an empty string. Five digits are
    // enough for 65535 and keep stoi in range. For "210-prev-frame" the digits are "210".
    if (!digits || digits > 5 || std::stoi(stem.substr(0, digits)) != a.id)
        Fail(where, 0, "file name must begin with the bitmap id " + std::to_string(a.id));

    // Done last, since the checks above need the characters themselves. Indices above 127 may turn
    // negative where char is signed; BuildBmp gets them back by casting to uint8_t.
    for (auto &row : a.rows)
        for (char &c : row)
            c = char(index[c]);  // rows now hold colour indices
    return a;
}

// Appends the low byte first, as BMP requires, whatever the byte order of the host: 0x1234 becomes
// 34 12.
void Put16(std::vector<uint8_t> &v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

// Low half first, so the four bytes are little-endian too: 0x436 becomes 36 04 00 00.
void Put32(std::vector<uint8_t> &v, uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// Writes the file header, info header, colour table and pixels strictly in file order. The fields
// have no names here, so each call's position and width decide what it means.
std::vector<uint8_t> BuildBmp(const Art &a)
{
    // Rows are padded to a multiple of 4 bytes. Ten pixels at 4 bits are 40 bits, and (40 + 31) /
    // 32 = 2 double words, so the stride is 8.
    const uint32_t stride = ((uint32_t(a.width) * uint32_t(a.bits) + 31) / 32) * 4;
    const uint32_t image = stride * uint32_t(a.height);
    // The pixels start after the 14-byte and 40-byte headers and 4 bytes per table entry: 118 for
    // a table of 16.
    const uint32_t offBits = 14 + 40 + 4 * uint32_t(a.table.size());

    std::vector<uint8_t> v;
    v.reserve(offBits + image);
    // BITMAPFILEHEADER
    v.push_back('B');
    v.push_back('M');
    Put32(v, offBits + image);
    Put16(v, 0);
    Put16(v, 0);
    Put32(v, offBits);
    // BITMAPINFOHEADER
    Put32(v, 40);
    Put32(v, uint32_t(a.width));
    Put32(v, uint32_t(a.height));  // positive: bottom-up
    Put16(v, 1);
    Put16(v, uint16_t(a.bits));
    Put32(v, 0);  // BI_RGB
    Put32(v, image);
    Put32(v, 0);
    Put32(v, 0);
    // Written as given, so a 0 stays 0 even though the full table follows; readers then take the
    // size from the bit depth.
    Put32(v, uint32_t(a.clrUsed));
    Put32(v, 0);
    // Table entries are stored blue, green, red and a zero byte, the reverse of the RRGGBB in the
    // art files.
    for (const Colour &c : a.table) {
        v.push_back(c.b);
        v.push_back(c.g);
        v.push_back(c.r);
        v.push_back(0);
    }
    // The positive height means that the bottom row comes first in the file, while a.rows starts
    // at the top.
    for (int y = a.height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < a.width; ++x) {
            const uint32_t px = uint8_t(a.rows[size_t(y)][size_t(x)]);
            const uint32_t bit = uint32_t(x) * uint32_t(a.bits);
            // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 2 is bit 8 and
            // shifts by 4 into the high half of byte 1; x = 3 is bit 12 and shifts by 0. Depths of
            // 1, 4 and 8 divide a byte evenly, so no pixel spans two. The row starts as zeros,
            // which the |= and the padding rely on.
            row[bit / 8] |= uint8_t(px << (8 - a.bits - bit % 8));
        }
        v.insert(v.end(), row.begin(), row.end());
    }
    return v;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkbmp <artdir> <outdir>\n");
        return 2;
    }
    try {
        const fs::path artDir = argv[1], outDir = argv[2];
        if (!fs::is_directory(artDir))
            Fail(artDir.string(), 0, "not a directory");

        // Sorted, so that errors and outputs come in the same order everywhere.
        std::vector<fs::path> files;
        // Looks at this directory only, not below it, and the extension must be exactly ".art" in
        // lower case.
        for (const auto &e : fs::directory_iterator(artDir))
            if (e.is_regular_file() && e.path().extension() == ".art")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        if (files.empty())
            Fail(artDir.string(), 0, "no .art files");

        // All files are parsed and compared before anything is written, so an error in one of them
        // leaves the output directory as it was.
        std::vector<Art> arts;
        std::map<int, std::string> ids;
        for (const fs::path &p : files) {
            Art a = ParseArt(p);
            // emplace keeps the first file for an id and reports fresh as false for a second, so
            // it->second names the earlier file in sorted order.
            auto [it, fresh] = ids.emplace(a.id, a.file);
            if (!fresh)
                Fail(a.file, 0, "bitmap " + std::to_string(a.id) + " is also defined in " + it->second);
            arts.push_back(std::move(a));
        }

        fs::create_directories(outDir);
        for (const Art &a : arts) {
            const fs::path out = outDir / (std::to_string(a.id) + ".bmp");
            const std::vector<uint8_t> bytes = BuildBmp(a);
            std::ofstream os(out, std::ios::binary | std::ios::trunc);
            os.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
            // Closing flushes the buffer, so a full disk may show only now. The stream keeps its
            // failed state, so the single test afterwards covers open, write and close.
            os.close();
            if (!os)
                Fail(out.string(), 0, "cannot write");
        }
    } catch (const std::exception &e) {  // ArtError, or a file system failure
        // Any exception ends here with exit code 1; wrong usage exits with 2 before the try block.
        std::fprintf(stderr, "mkbmp: %s\n", e.what());
        return 1;
    }
    return 0;
}
