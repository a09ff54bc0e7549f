/*
 * Parses a PE32 file held whole in a string. Reader does the little-endian reads and throws when
 * one falls past the end. read_pe goes through the headers first, because the section headers give
 * the mapping from memory addresses (RVAs) to file offsets without which the export and import
 * tables cannot be found. The two public readers differ only in whether it goes on to those
 * tables.
 */
#include "pe_image.h"

#include <cctype>
#include <set>
#include <stdexcept>

namespace test {

namespace {

struct Reader {
    const std::string& image;

    // The cast keeps a byte of 0x80 or more from being sign-extended into the upper bits of the
    // result.
    std::uint32_t byte(std::size_t at) const {
        if (at >= image.size()) throw std::runtime_error("the PE image ends early");
        return static_cast<unsigned char>(image[at]);
    }
    // Low byte first: the bytes 4D 5A give 0x5A4D.
    std::uint32_t u16(std::size_t at) const { return byte(at) | byte(at + 1) << 8; }
    std::uint32_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }
    // Ends at the first NUL or after limit bytes, whichever comes first; a section name of a full
    // eight characters has no NUL.
    std::string text(std::size_t at, std::size_t limit = std::string::npos) const {
        if (at >= image.size()) throw std::runtime_error("a name outside the PE image");
        const std::string rest = image.substr(at, limit);
        return rest.substr(0, rest.find('\0'));
    }
};

PeImage read_pe(const std::string& image, bool withTables) {
    const Reader r{image};
    // The DOS header keeps the offset of the PE signature at 0x3C.
    const std::size_t pe = r.u32(0x3C);
    if (image.compare(0, 2, "MZ") != 0 || image.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
        throw std::runtime_error("no PE signature");
    // The signature takes 4 bytes and the COFF header 20, so the COFF fields below are read at pe
    // + 4 and on.
    const std::size_t optional = pe + 24;
    // A 64-bit image has another number here and its directories at another offset, so the fixed
    // offsets below would not fit it.
    if (r.u16(optional) != 0x10B) throw std::runtime_error("not a 32-bit (PE32) image");
    const unsigned sectionCount = r.u16(pe + 6);
    const std::uint32_t symbolTable = r.u32(pe + 12);

    PeImage result;
    result.symbolCount = r.u32(pe + 16);
    result.characteristics = r.u16(pe + 22);
    // Long section names ("/4") point into the string table behind the symbols.
    const std::size_t stringTable = symbolTable + 18 * static_cast<std::size_t>(result.symbolCount);
    // The optional header's size comes from the file; the section headers follow it directly, 40
    // bytes each.
    const std::size_t sectionTable = optional + r.u16(pe + 20);
    struct Mapping {
        std::uint32_t va, size, raw;
    };
    std::vector<Mapping> mappings;
    for (unsigned s = 0; s < sectionCount; ++s) {
        const std::size_t h = sectionTable + 40 * s;
        PeSection section;
        section.name = r.text(h, 8);
        // The number counts from the start of the string table, whose first 4 bytes are its size,
        // so "/4" is the first string. Without a symbol table the short name stays as it is.
        if (section.name.size() > 1 && section.name[0] == '/' && symbolTable != 0)
            section.name = r.text(stringTable + std::stoul(section.name.substr(1)));
        section.fileSize = r.u32(h + 16);
        section.fileOffset = r.u32(h + 20);
        result.sections.push_back(section);
        mappings.push_back({r.u32(h + 12), r.u32(h + 8), section.fileOffset});
    }
    // With a section at va 0x1000 and raw 0x400, RVA 0x1010 lies at file offset 0x410.
    auto file_offset = [&](std::uint32_t rva) -> std::size_t {
        for (const Mapping& m : mappings)
            if (rva >= m.va && rva < m.va + m.size) return m.raw + (rva - m.va);
        throw std::runtime_error("RVA outside every section");
    };
    auto text_at = [&](std::uint32_t rva) { return r.text(file_offset(rva)); };
    if (!withTables) return result;

    // The directories start 96 bytes into a PE32 optional header, each an RVA and a size: exports
    // first, imports second. An RVA of 0 means the image has no such table.
    const std::size_t directories = optional + 96;
    const std::uint32_t exportRva = r.u32(directories), importRva = r.u32(directories + 8);
    if (exportRva != 0) {
        const std::size_t e = file_offset(exportRva);
        // Names and ordinals are parallel arrays, the ordinals stored less the base: base 1 and a
        // stored 2 give ordinal 3. Exports without a name do not appear in the result.
        const unsigned base = r.u32(e + 16), names = r.u32(e + 24);
        const std::size_t namePointers = file_offset(r.u32(e + 32)), ordinals = file_offset(r.u32(e + 36));
        for (unsigned i = 0; i < names; ++i)
            result.exports.emplace_back(text_at(r.u32(namePointers + 4 * i)), base + r.u16(ordinals + 2 * i));
    }
    if (importRva != 0) {
        // Import descriptors are 20 bytes each, with the DLL name's RVA at 12; a zero there ends
        // the list.
        for (std::size_t d = file_offset(importRva); r.u32(d + 12) != 0; d += 20)
            result.imports.push_back(text_at(r.u32(d + 12)));
    }
    return result;
}

}  // namespace

PeImage read_pe_image(const std::string& image) { return read_pe(image, true); }

PeImage read_pe_sections(const std::string& image) { return read_pe(image, false); }

// The whole file name is compared, so the extension must be there: "kernel32.dll" is found,
// "kernel32" is not.
bool is_windows_own_dll(const std::string& name) {
    static const std::set<std::string> windowsOwn = {"KERNEL32.DLL", "USER32.DLL", "MSVCRT.DLL",   "ADVAPI32.DLL",
                                                     "GDI32.DLL",    "COMCTL32.DLL", "COMDLG32.DLL", "SHELL32.DLL",
                                                     "OLE32.DLL"};
    std::string upper = name;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return windowsOwn.count(upper) != 0;
}

}  // namespace test
