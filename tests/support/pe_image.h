// Reads a PE32 image file (a DLL or an .exe) as Windows' loader lays it out:
// the export table by name and ordinal, the imported DLLs, the section
// headers with their long names resolved, and the COFF symbol count.
#ifndef VELTRAP_TEST_PE_IMAGE_H
#define VELTRAP_TEST_PE_IMAGE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test {

struct PeSection {
    std::string name;  // ".text", or a long name such as ".debug_info"
    std::uint32_t fileOffset = 0;
    std::uint32_t fileSize = 0;
};

struct PeImage {
    std::vector<std::pair<std::string, unsigned>> exports;  // name, ordinal
    std::vector<std::string> imports;                       // DLL names
    std::vector<PeSection> sections;
    std::uint32_t symbolCount = 0;                          // the COFF symbol table's entries
    std::uint16_t characteristics = 0;                      // the COFF header's flags
};

constexpr std::uint16_t kLargeAddressAware = 0x0020;  // IMAGE_FILE_LARGE_ADDRESS_AWARE

// Throws std::runtime_error when image is no readable PE32 file.
PeImage read_pe_image(const std::string& image);
// Only the headers and sections, for a file without the tables' bytes (the
// debug file that objcopy --only-keep-debug makes).
PeImage read_pe_sections(const std::string& image);

// True for the DLLs every Windows has, by name in any case.
bool is_windows_own_dll(const std::string& name);

}  // namespace test

#endif
