#include "header_check/ignore_list.h"

#include <algorithm>
#include <cstring>

#include "header_check/check_storage.h"
#include "text/text.h"

namespace veltrap {

bool read_ignore_line(std::FILE* list, char (&line)[kIgnoreLineSize], std::size_t& length) {
    if (std::fgets(line, sizeof line, list) == nullptr) return false;
    length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    return true;
}

// Opens the list at the first question. With a slot it is read in binary,
// in blocks as large as the slot's buffer (one read call takes a list of a
// thousand lines), and its lines worked out as the text stream gives them;
// without one through the text stream, for every question.
bool IgnoreList::open() {
    if (source_ != Source::unread) return source_ != Source::missing;
    if (slot_ != nullptr) {
        if (!file_.open(path_, "rb")) {
            source_ = Source::missing;
            return false;
        }
        std::setvbuf(file_.get(), nullptr, _IONBF, 0);
        source_ = fill_from_start() ? Source::indexed : Source::parts;
        return true;
    }
    file_.open(path_, "rt");
    if (!file_) {
        source_ = Source::missing;
        return false;
    }
    std::setvbuf(file_.get(), ownBuffer_, _IOFBF, sizeof ownBuffer_);  // the C runtime would allocate one
    source_ = Source::file;
    return true;
}

// Reads the list's first part, or all of it, into the slot's index.
bool IgnoreList::fill_from_start() {
    std::rewind(file_.get());
    pieces_.start(file_.get(), slot_->listBuffer, sizeof slot_->listBuffer);
    indexEnded_ = slot_->ignore.fill(pieces_, true);
    atFirstPart_ = true;
    return indexEnded_;
}

bool IgnoreList::names(const char* address) {
    if (!open()) return false;
    if (source_ == Source::file) return names_by_reading(address);
    bool answer = false;
    name_all(&address, &answer, 1);
    return answer;
}

// Few questions are answered faster by a pass over the lines for each than
// by sorting them first.
constexpr std::size_t kQuestionsForScan = 16;

void IgnoreList::name_all(const char* const* addresses, bool* answers, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) answers[i] = false;
    if (!open()) return;
    if (source_ == Source::file) {
        for (std::size_t i = 0; i < count; ++i) answers[i] = names_by_reading(addresses[i]);
        return;
    }
    if (source_ == Source::indexed && slot_->ignore.empty()) return;
    if (count <= kQuestionsForScan) {
        each_part([&](const IgnoreIndex& index) { index.answer(addresses, answers, count); });
        return;
    }
    IgnoreQuestions& questions = slot_->questions;
    for (std::size_t from = 0; from < count; from += IgnoreQuestions::kMaxQuestions) {
        const std::size_t n = std::min(count - from, IgnoreQuestions::kMaxQuestions);
        questions.start(addresses + from, n);
        each_part([&](const IgnoreIndex& index) { index.note(questions); });
        questions.finish(answers + from);
    }
}

// Every part in turn, from the first: one read of the list for all the questions.
template <typename Ask>
void IgnoreList::each_part(Ask ask) {
    IgnoreIndex& index = slot_->ignore;
    if (source_ == Source::indexed) {
        ask(index);
        return;
    }
    if (!atFirstPart_) fill_from_start();
    for (;;) {
        ask(index);
        if (indexEnded_) break;
        indexEnded_ = index.fill(pieces_, false);
        atFirstPart_ = false;
    }
}

bool find_ignore_line(std::FILE* list, const char* address, char (&line)[kIgnoreLineSize]) {
    std::size_t length = 0;
    while (read_ignore_line(list, line, length)) {
        // An empty line would agree with every address and switch the filter off.
        if (length == 0) continue;
        if (strcmp_nocase(line, address) == 0) return true;
    }
    return false;
}

bool find_ignore_line(const char* path, const char* address, char (&line)[kIgnoreLineSize]) {
    File list(path, "rb");
    if (!list) return false;
    std::setvbuf(list.get(), nullptr, _IONBF, 0);
    char buffer[4096];
    IgnorePieces pieces;
    pieces.start(list.get(), buffer, sizeof buffer);
    const char* text = nullptr;
    std::size_t length = 0;
    while (pieces.next(text, length)) {
        // An empty line would agree with every address and switch the filter off.
        if (length == 0) continue;
        std::memcpy(line, text, length);
        line[length] = '\0';
        if (strcmp_nocase(line, address) == 0) return true;
    }
    return false;
}

bool IgnoreList::names_by_reading(const char* address) {
    std::FILE* f = file_.get();
    std::rewind(f);
    char line[kIgnoreLineSize];
    return find_ignore_line(f, address, line);
}

}  // namespace veltrap
