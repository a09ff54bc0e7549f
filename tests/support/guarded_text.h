// A NUL-terminated text placed so that its NUL is the last readable byte:
// the page behind it is inaccessible, so code that reads past the end of the
// text faults at once instead of reading stray bytes.
#ifndef VELTRAP_TEST_GUARDED_TEXT_H
#define VELTRAP_TEST_GUARDED_TEXT_H

#include <cstddef>
#include <string>

namespace test {

class GuardedText {
public:
    explicit GuardedText(const std::string& text);
    ~GuardedText();
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;

    // The text's first byte, or nullptr when the pages could not be had.
    const char* get() const { return text_; }

private:
    void* base_ = nullptr;
    const char* text_ = nullptr;
};

}  // namespace test

#endif
