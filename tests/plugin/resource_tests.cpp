// The resources of the built veltrap.dll, read back as Windows reads them:
// the version resource through the version API, the dialog template through
// the resource API, parsed field by field.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "names/names.h"
#include "files.h"
#include "plugin_harness.h"
#include "resource.h"
#include "veltrap_version.h"

namespace {

// FindResourceExA matches the language exactly, so both lookups below fail if a resource is filed
// under another or a neutral language.
const WORD kEnglishUS = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

std::string dll_path() { return test::exe_folder() + veltrap::names::kPluginFile; }

class VersionResource : public ::testing::Test {
protected:
    // The size is asked for first because the caller supplies the buffer. A failed ASSERT here
    // makes gtest skip the test body, so no test queries an empty buffer.
    void SetUp() override {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(dll_path().c_str(), &ignored);
        ASSERT_GT(size, 0u);
        data.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(dll_path().c_str(), 0, size, data.data()));
    }

    // A value of the English (United States), code page 1252 string table;
    // "(missing)" when the entry is not there at all.
    std::string string_value(const std::string& name) {
        char* value = nullptr;
        UINT length = 0;
        // The key is the language and the code page as hex digits: 0409 is English (United States)
        // and 04E4 is 1252. A table under another pair is not found, and each string then reads as
        // "(missing)".
        const std::string path = "\\StringFileInfo\\040904E4\\" + name;
        if (!VerQueryValueA(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) return "(missing)";
        // A length of 0 means the entry exists without text, so it gives "" and value is not read.
        // Keeping this apart from "(missing)" lets a test demand an entry that is present but
        // empty.
        return length == 0 ? std::string() : std::string(value);
    }

    // VerQueryValueA hands out pointers into this buffer, so it must not be resized or freed while
    // a test still uses one.
    std::vector<char> data;
};

// The version this build is made with, as the version resource's fixed part holds it.
constexpr DWORD kBuilt[] = {VELTRAP_VERSION_NUMBERS};
// Each DWORD packs two version parts, the earlier one in the high 16 bits. Shifts bind tighter
// than |, so no parentheses are needed.
constexpr DWORD kBuiltMS = kBuilt[0] << 16 | kBuilt[1];
constexpr DWORD kBuiltLS = kBuilt[2] << 16 | kBuilt[3];

// The version this release must carry.
TEST(Version, TheProductIs0_2_0_251) {
    EXPECT_EQ(kBuiltMS, 0x00000002u);
    EXPECT_EQ(kBuiltLS, 0x000000FBu);
    EXPECT_STREQ(VELTRAP_VERSION_TEXT, "0.2.0.251");
}

TEST_F(VersionResource, FixedPartCarriesTheBuiltVersion) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // The length is asserted, not just expected, because the checks after it read through fixed.
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, kBuiltMS);
    EXPECT_EQ(fixed->dwFileVersionLS, kBuiltLS);
    EXPECT_EQ(fixed->dwProductVersionMS, kBuiltMS);
    EXPECT_EQ(fixed->dwProductVersionLS, kBuiltLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    // A flag bit has a meaning only where the mask marks it valid, hence the AND before the
    // comparison.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);  // no debug, pre-release or patched build
}

TEST_F(VersionResource, IsEnglishUnitedStatesWithCodePage1252) {
    WORD* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // The value is an array of language and code page pairs, two WORDs each; a second pair would
    // make it 8 bytes.
    ASSERT_EQ(length, 4u);  // exactly one language
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1252);

    test::LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded());
    // The Translation entry is data inside the resource, while this lookup checks the language the
    // resource itself is filed under. The two are set separately and can disagree.
    EXPECT_NE(FindResourceExA(static_cast<HMODULE>(plugin.module()), MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), kEnglishUS),
              nullptr);
}

TEST_F(VersionResource, StringsNameTheProductAndLeaveTheVersionsEmpty) {
    EXPECT_EQ(string_value("ProductName"), "Veltrapaddresswarden for Spamihilator");
    EXPECT_EQ(string_value("FileDescription"), "Automatically filters mails with \"bad\" recipients");
    EXPECT_EQ(string_value("OriginalFilename"), veltrap::names::kPluginFile);
    for (const char* empty : {"FileVersion", "ProductVersion", "CompanyName", "InternalName", "LegalCopyright"}) {
        SCOPED_TRACE(empty);
        EXPECT_EQ(string_value(empty), "");
    }
    // A substring search leaves the rest of the comment text free to change.
    EXPECT_NE(string_value("Comments").find("Veltrapaddresswarden developers"), std::string::npos);  // the credit
}

// Reads a dialog template in the order the dialog manager does.
class TemplateReader {
public:
    TemplateReader(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    std::uint16_t word() {
        // Bounds are checked before the read, and a failed read does not advance at_. Once the end
        // is hit, further words also come back as 0, so callers can parse on and ask overran()
        // once at the end.
        if (at_ + 2 > size_) return overrun();
        const std::uint16_t v = static_cast<std::uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
        at_ += 2;
        return v;
    }
    std::uint32_t dword() {
        // The low word is read in its own statement because C++ does not fix the order in which
        // the operands of | are evaluated. With both calls in one expression the halves could be
        // swapped.
        const std::uint32_t low = word();
        return low | static_cast<std::uint32_t>(word()) << 16;
    }
    // A NUL-terminated UTF-16 string, or "#n" for an ordinal (0xFFFF, n).
    std::string name_or_ordinal() {
        // The marker is peeked at without moving, since any other first word is already the first
        // character of a string.
        if (at_ + 2 <= size_ && bytes_[at_] == 0xFF && bytes_[at_ + 1] == 0xFF) {
            word();
            return "#" + std::to_string(word());
        }
        std::string text;
        // An overrun reads as 0 and so ends the loop too; a string without its NUL cannot keep it
        // running.
        for (std::uint16_t c = word(); c != 0 && !overrun_; c = word())
            text += c < 0x80 ? static_cast<char>(c) : '?';
        return text;
    }
    // Rounds up to a multiple of 4 counted from the start of the template: 30 becomes 32, and 32
    // stays 32.
    void align_to_dword() { at_ = (at_ + 3) & ~std::size_t{3}; }
    std::size_t position() const { return at_; }
    bool overran() const { return overrun_; }

private:
    std::uint16_t overrun() {
        overrun_ = true;
        return 0;
    }

    const unsigned char* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool overrun_ = false;
};

// One control of the dialog, with its fields in the order they are stored. Position and size are
// in dialog units, not pixels.
struct Item {
    std::uint32_t style;
    std::uint32_t exStyle;
    int x, y, cx, cy;
    std::uint16_t id;
    std::string windowClass;
    std::string text;
    std::uint16_t creationDataSize;
};

// Class names and texts compare case-sensitively, so "BUTTON" and "button" differ here although
// Windows treats them as the same class.
bool operator==(const Item& a, const Item& b) {
    return a.style == b.style && a.exStyle == b.exStyle && a.x == b.x && a.y == b.y && a.cx == b.cx &&
           a.cy == b.cy && a.id == b.id && a.windowClass == b.windowClass && a.text == b.text &&
           a.creationDataSize == b.creationDataSize;
}

// gtest finds this through the namespace of Item and uses it to print a failed comparison. The
// switch back to decimal keeps coordinates and ids readable after the hex styles.
void PrintTo(const Item& i, std::ostream* os) {
    *os << std::hex << "{style 0x" << i.style << ", ex 0x" << i.exStyle << std::dec << ", " << i.x << "," << i.y
        << " " << i.cx << "x" << i.cy << ", id " << i.id << ", class \"" << i.windowClass << "\", text \"" << i.text
        << "\", data " << i.creationDataSize << "}";
}

TEST(DialogTemplate, IsThePlainTemplateOfTheConfigurationDialog) {
    test::LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded());
    const HMODULE module = static_cast<HMODULE>(plugin.module());
    HRSRC found = FindResourceExA(module, MAKEINTRESOURCEA(5), "CONFIGDLG", kEnglishUS);
    ASSERT_NE(found, nullptr) << "no English (United States) dialog CONFIGDLG";
    const DWORD size = SizeofResource(module, found);
    // The bytes belong to the loaded module, so plugin has to stay alive for as long as r reads
    // from them.
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(bytes, nullptr);
    TemplateReader r(bytes, size);

    const std::uint32_t style = r.dword();
    // An extended template starts with the word 1, which lands in the low half of this first
    // dword. Its fields are laid out differently, so parsing on would give nonsense.
    ASSERT_NE(style & 0xFFFF, 1u) << "an extended template (DLGTEMPLATEEX)";
    EXPECT_EQ(style, static_cast<std::uint32_t>(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                                DS_3DLOOK | DS_SETFONT));
    EXPECT_EQ(r.dword(), 0u);  // extended style
    const std::uint16_t count = r.word();
    EXPECT_EQ(count, 5);
    // The declarators of one declaration are evaluated left to right, so x is read before y. The
    // cast to a signed 16-bit type keeps a stored -1 from turning into 65535.
    const int x = static_cast<std::int16_t>(r.word()), y = static_cast<std::int16_t>(r.word());
    const int cx = static_cast<std::int16_t>(r.word()), cy = static_cast<std::int16_t>(r.word());
    EXPECT_EQ(std::vector<int>({x, y, cx, cy}), std::vector<int>({0, 0, 200, 50}));
    EXPECT_EQ(r.name_or_ordinal(), "");  // no menu
    EXPECT_EQ(r.name_or_ordinal(), "");  // the dialog manager's own class
    EXPECT_EQ(r.name_or_ordinal(), "Veltrapaddresswarden");
    // Point size and font name are present because the style has DS_SETFONT; without it these two
    // reads would eat into the first item.
    EXPECT_EQ(r.word(), 8);  // point size
    EXPECT_EQ(r.name_or_ordinal(), "MS Sans Serif");

    constexpr std::uint32_t child = WS_CHILD | WS_VISIBLE;
    // An id of -1 is stored as this word; it marks controls the code does not address.
    const std::uint16_t none = 0xFFFF;
    // Order matters as well as content, because the order of the items is also the tab order.
    const std::vector<Item> expected = {
        {child | BS_DEFPUSHBUTTON | BS_CENTER | WS_TABSTOP, 0, 145, 5, 50, 14, IDOK, "BUTTON", "&OK", 0},
        {child | BS_PUSHBUTTON | BS_CENTER | WS_TABSTOP, 0, 145, 22, 50, 14, IDCANCEL, "BUTTON", "&Cancel", 0},
        {child | BS_GROUPBOX | WS_GROUP, 0, 5, 5, 130, 27, none, "button", "Configuration", 0},
        {child | BS_AUTOCHECKBOX | WS_TABSTOP, 0, 10, 16, 120, 12, IDC_PRIO_WHITELIST, "button",
         "&Prioritize good over bad addresses", 0},
        {child | SS_CENTER, 0, 20, 37, 90, 12, none, "static", "by the Veltrap developers", 0},
    };
    std::vector<Item> items;
    // The count comes from the template itself, so the overrun check also stops the loop when it
    // promises more items than there are bytes.
    for (int i = 0; i < count && !r.overran(); ++i) {
        r.align_to_dword();
        Item item{};
        item.style = r.dword();
        item.exStyle = r.dword();
        item.x = static_cast<std::int16_t>(r.word());
        item.y = static_cast<std::int16_t>(r.word());
        item.cx = static_cast<std::int16_t>(r.word());
        item.cy = static_cast<std::int16_t>(r.word());
        item.id = r.word();
        item.windowClass = r.name_or_ordinal();
        item.text = r.name_or_ordinal();
        // Just the size is read, not any data behind it. That is enough because each expected item
        // has a size of 0.
        item.creationDataSize = r.word();
        items.push_back(item);
    }
    EXPECT_FALSE(r.overran()) << "the template ends inside its items";
    EXPECT_EQ(items, expected);
    // Up to 3 bytes may remain as padding to a dword boundary. The subtraction is unsigned, so a
    // position past the end would wrap to a huge number and fail as well.
    EXPECT_LE(size - r.position(), 3u) << "bytes behind the last item";
}

}  // namespace
