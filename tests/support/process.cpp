/*
 * Runs other programs and hands back their exit codes and what they printed. The run_program
 * functions all go through run, which chooses the files for stdout and stderr, lets start_and_wait
 * see the program to its end, and reads the files back; as these are files, a program cannot block
 * on output nobody has read yet. start_and_wait exists once for Windows and once for POSIX
 * systems. RunningProgram shares the Windows launch code but keeps the process handle, so its user
 * decides when to wait or kill. The capture files have fixed names beside the test program, so
 * captured runs there must not overlap.
 */
#include "process.h"

#include "files.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace test {

namespace {

// Where a program's standard input comes from: a file, a pipe, or (neither
// given) this process's own.
struct Input {
    std::string path;
    // Not owned: the pipe must outlive the run.
    const InputPipe* pipe = nullptr;
};

const std::string kOutputName = "process_output.txt";
const std::string kErrorsName = "process_errors.txt";

#if defined(_WIN32)

// One argument as the C runtime's command-line parser reads it back.
std::string quoted(const std::string& arg) {
    // Backslashes are literal to the parser unless a quote follows them, so they are held back and
    // counted until the next character is known.
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote each backslash is doubled and one more escapes the quote: \" becomes
        // \\\", which reads back as one backslash and a quote. Before anything else they go out
        // unchanged.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

// Text for the wide Windows calls: UTF-8 where it is (so that a test can
// name files outside the ANSI code page), ANSI otherwise.
std::wstring to_wide(const std::string& text) {
    // The strict flag makes bytes that are not valid UTF-8 fail with length 0, which leads on to
    // the ANSI page. Empty text gives 0 as well, but is returned as empty in the first round.
    for (const UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int length = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
        if (length == 0 && !text.empty()) continue;
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), length);
        return wide;
    }
    return {};
}

// The TRUE in the attributes makes the handle inheritable, without which the started program could
// not use it. CREATE_ALWAYS empties what an earlier run left in the file.
HANDLE inheritable_file(const std::string& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    // A device cannot be made anew, only opened.
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                       nullptr);
}

// Starts exe with args in folder, its stdout and stderr going to the given
// handles (and its stdin coming from input, when given); the process's
// handle, or null when it could not be started.
HANDLE start_process(const std::string& exe, const std::vector<std::string>& args, const std::string& folder,
                     HANDLE output, HANDLE errors, unsigned long* processId = nullptr,
                     HANDLE input = INVALID_HANDLE_VALUE) {
    // The program's own name comes first, as its argv[0].
    std::string line = quoted(exe);
    for (const auto& a : args) line += " " + quoted(a);
    // A UTF-16 command line carries every name whole.
    std::wstring mutableLine = to_wide(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // With this flag the program takes all three handles from here, so stdin must be filled in
    // even when no input was given.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    startup.hStdInput = input != INVALID_HANDLE_VALUE ? input : GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence the mutable buffer. The TRUE passes on
    // every inheritable handle of this process, not just the three above, so a handle the program
    // must not hold has to be made without inheritance.
    if (!CreateProcessW(to_wide(exe).c_str(), mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        to_wide(folder).c_str(), &startup, &process))
        return nullptr;
    // Only the process handle is needed; closing it is the caller's task.
    CloseHandle(process.hThread);
    if (processId != nullptr) *processId = process.dwProcessId;
    return process.hProcess;
}

// Gives -1 when an output file or the process could not be had. whileRunning is called on this
// thread, and the wait of at most 120 s begins only after it returns.
int start_and_wait(const std::string& exe, const std::vector<std::string>& args, const std::string& folder,
                   const std::string& outputPath, const std::string& errorsPath,
                   const std::function<void(unsigned long)>& whileRunning, const Input& in) {
    HANDLE output = inheritable_file(outputPath);
    if (output == INVALID_HANDLE_VALUE) return -1;
    // For joined streams both use one handle and so one file position: neither overwrites the
    // other, and the order of writing is kept.
    HANDLE errors = errorsPath.empty() ? output : inheritable_file(errorsPath);
    if (errors == INVALID_HANDLE_VALUE) {
        CloseHandle(output);
        return -1;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE input = in.path.empty() ? INVALID_HANDLE_VALUE
                                   : CreateFileA(in.path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The program gets an inheritable copy of the read end alone. If it held the write end too, it
    // would never see the end of its input.
    if (in.pipe != nullptr) {
        HANDLE readEnd = reinterpret_cast<HANDLE>(in.pipe->read_end());
        DuplicateHandle(GetCurrentProcess(), readEnd, GetCurrentProcess(), &input, 0, TRUE, DUPLICATE_SAME_ACCESS);
    }
    int exitCode = -1;
    unsigned long processId = 0;
    if (const HANDLE process = start_process(exe, args, folder, output, errors, &processId, input)) {
        if (whileRunning) whileRunning(processId);
        WaitForSingleObject(process, 120000);
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        exitCode = static_cast<int>(code);
        CloseHandle(process);
    }
    // The program has handles of its own, so these are only this process's. The pipe's original
    // read end stays open with its InputPipe, and joined streams are closed just once.
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (errors != output) CloseHandle(errors);
    CloseHandle(output);
    return exitCode;
}

#else

// The forked child sets up its streams and then becomes the program. A failure on the child's side
// shows as exit code 127, while -1 means that no child could be made or that it did not exit by
// itself, such as when a signal ended it. There is no time limit here.
int start_and_wait(const std::string& exe, const std::vector<std::string>& args, const std::string& folder,
                   const std::string& outputPath, const std::string& errorsPath,
                   const std::function<void(unsigned long)>& whileRunning, const Input& in) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (!in.path.empty()) {
            const int input = open(in.path.c_str(), O_RDONLY);
            // _exit skips the exit handlers and the stdio buffers copied from the parent, whose
            // pending output would otherwise come out twice.
            if (input < 0 || dup2(input, 0) < 0) _exit(127);
        }
        // The copy that dup2 makes does not close on exec, unlike the pipe's own ends.
        if (in.pipe != nullptr && dup2(static_cast<int>(in.pipe->read_end()), 0) < 0) _exit(127);
        // The files are opened before chdir, so relative paths to them count from this process's
        // folder; a relative exe counts from the new one.
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errors = errorsPath.empty() ? output : open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output < 0 || errors < 0 || dup2(output, 1) < 0 || dup2(errors, 2) < 0 || chdir(folder.c_str()) != 0)
            _exit(127);
        // execv wants a list that ends in a null pointer. The pointers lead into exe and args,
        // which stay alive until the exec.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    // The child has not been waited for yet, so its process id cannot have passed to another
    // process while whileRunning uses it.
    if (whileRunning) whileRunning(static_cast<unsigned long>(child));
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

#endif

}  // namespace

namespace {

// With outputTo given, result.output stays empty and the output is left at that path, which may be
// a device. result.errors is filled only for ErrorStream::apart. A file that cannot be read counts
// as empty.
ProcessResult run(const std::string& exe, const std::vector<std::string>& args, const std::string& folder,
                  ErrorStream errors, const std::function<void(unsigned long)>& whileRunning,
                  const Input& input, const std::string& outputTo = "") {
    const std::string outputPath = outputTo.empty() ? exe_folder() + kOutputName : outputTo;
    const std::string errorsPath = errors == ErrorStream::apart ? exe_folder() + kErrorsName : "";
    ProcessResult result;
    result.exitCode = start_and_wait(exe, args, folder, outputPath, errorsPath, whileRunning, input);
    if (outputTo.empty()) result.output = read_file(outputPath).value_or("");
    if (!errorsPath.empty()) result.errors = read_file(errorsPath).value_or("");
    return result;
}

}  // namespace

ProcessResult run_program(const std::string& exe, const std::vector<std::string>& args, const std::string& folder,
                          ErrorStream errors, const std::function<void(unsigned long)>& whileRunning) {
    return run(exe, args, folder, errors, whileRunning, Input{});
}

ProcessResult run_program_with_input(const std::string& exe, const std::vector<std::string>& args,
                                     const std::string& folder, const std::string& inputPath) {
    return run(exe, args, folder, ErrorStream::apart, nullptr, Input{inputPath});
}

ProcessResult run_program_writing_to(const std::string& exe, const std::vector<std::string>& args,
                                     const std::string& folder, const std::string& outputPath) {
    return run(exe, args, folder, ErrorStream::apart, nullptr, Input{}, outputPath);
}

// A program that reads to the end of its input finishes only after the pipe's end() has been
// called. That must happen before this call or within whileRunning, since the wait comes after it.
ProcessResult run_program_with_pipe(const std::string& exe, const std::vector<std::string>& args,
                                    const std::string& folder, const InputPipe& pipe,
                                    const std::function<void(unsigned long processId)>& whileRunning) {
    return run(exe, args, folder, ErrorStream::apart, whileRunning, Input{"", &pipe});
}

#if defined(_WIN32)

InputPipe::InputPipe() {
    // Neither end is inherited as it is: the program gets a copy of the read end alone.
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return;
    read_ = reinterpret_cast<std::intptr_t>(readEnd);
    write_ = reinterpret_cast<std::intptr_t>(writeEnd);
}

InputPipe::~InputPipe() {
    end();
    if (read_ != -1) CloseHandle(reinterpret_cast<HANDLE>(read_));
}

// -1 marks an end as closed, so this may be called again, as the destructor does.
void InputPipe::end() {
    if (write_ != -1) CloseHandle(reinterpret_cast<HANDLE>(write_));
    write_ = -1;
}

// Blocks while the pipe is full until the program reads. False also when only a part was written.
bool InputPipe::write(const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(reinterpret_cast<HANDLE>(write_), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
           written == bytes.size();
}

// Peeking takes nothing out. True means the program has taken the bytes, not that it has finished
// with them; a failed peek gives false.
bool InputPipe::drained() const {
    DWORD available = 0;
    return PeekNamedPipe(reinterpret_cast<HANDLE>(read_), nullptr, 0, nullptr, &available, nullptr) && available == 0;
}

#else

InputPipe::InputPipe() {
    // Closed on exec: the program keeps only the read end it gets as its standard input.
    int ends[2];
    // pipe2 sets the flag as it makes the pipe, leaving no moment in which another thread's fork
    // and exec could carry the ends along.
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    read_ = ends[0];
    write_ = ends[1];
}

InputPipe::~InputPipe() {
    end();
    if (read_ != -1) close(static_cast<int>(read_));
}

void InputPipe::end() {
    if (write_ != -1) close(static_cast<int>(write_));
    write_ = -1;
}

// This object's own read end stays open, so a program that has already gone does not raise SIGPIPE
// here; a full pipe blocks.
bool InputPipe::write(const std::string& bytes) {
    return ::write(static_cast<int>(write_), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// FIONREAD gives the number of bytes still unread, without taking them.
bool InputPipe::drained() const {
    int available = 0;
    return ioctl(static_cast<int>(read_), FIONREAD, &available) == 0 && available == 0;
}

#endif

// Drops each CR, also one that no LF follows.
std::string without_cr(const std::string& printed) {
    std::string out;
    for (const char c : printed)
        if (c != '\r') out += c;
    return out;
}

// An empty value removes the variable. Programs started afterwards inherit the change.
void set_environment(const std::string& name, const std::string& value) {
#if defined(_WIN32)
    // This changes the block that CreateProcessW hands on, not the C runtime's own copy, which
    // getenv reads in this process.
    SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
#else
    if (value.empty()) unsetenv(name.c_str());
    else setenv(name.c_str(), value.c_str(), 1);
#endif
}

#if defined(_WIN32)

// The standard handles are saved first, because a new console can replace them.
OwnConsole::OwnConsole()
    : handles_{GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)} {
    // Taken once: under Wine a second console after the first hangs.
    static const bool allocated = FreeConsole() + AllocConsole() == 2;
    // Later objects share the first one's result, whether it was success or failure.
    ready_ = allocated;
}

// Gives back the handles only; the console itself stays for the next object.
OwnConsole::~OwnConsole() {
    SetStdHandle(STD_INPUT_HANDLE, handles_[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, handles_[1]);
    SetStdHandle(STD_ERROR_HANDLE, handles_[2]);
}

namespace {
// TRUE says the event is dealt with, so the default handler, which would end this process, is not
// reached.
BOOL WINAPI let_console_event_pass(DWORD) { return TRUE; }
}  // namespace

// A handler function is not inherited, so programs started meanwhile still react to Ctrl+C in
// their own way.
LetInterruptsPass::LetInterruptsPass() { SetConsoleCtrlHandler(&let_console_event_pass, TRUE); }
LetInterruptsPass::~LetInterruptsPass() { SetConsoleCtrlHandler(&let_console_event_pass, FALSE); }
// Group 0 is every process on this console, this one included, so an object of this class must be
// alive when it is called.
bool LetInterruptsPass::send_ctrl_c() { return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0; }

// Both streams go to the one file. When the file or the process cannot be had, process_ stays
// null, which the other methods test for.
RunningProgram::RunningProgram(const std::string& exe, const std::vector<std::string>& args,
                               const std::string& folder, const std::string& outputPath)
    : outputPath_(outputPath) {
    HANDLE output = inheritable_file(outputPath);
    if (output == INVALID_HANDLE_VALUE) return;
    process_ = start_process(exe, args, folder, output, output);
    // The program holds an inherited handle of its own, so this one can go at once.
    CloseHandle(output);
}

// A program still running does not outlive its object.
RunningProgram::~RunningProgram() {
    if (process_ == nullptr) return;
    kill();
    CloseHandle(process_);
}

// False both when the time runs out and when nothing was started; 0 ms just asks whether it has
// ended.
bool RunningProgram::wait(unsigned ms) {
    return process_ != nullptr && WaitForSingleObject(process_, ms) == WAIT_OBJECT_0;
}

// A program that has already ended is left alone and keeps its own exit code; one that is stopped
// here gets 9.
void RunningProgram::kill() {
    if (process_ == nullptr || wait(0)) return;
    TerminateProcess(process_, 9);
    // TerminateProcess only starts the ending. The wait lets the program's files be released
    // before the caller touches them.
    WaitForSingleObject(process_, 10000);
}

unsigned long RunningProgram::id() const { return process_ != nullptr ? GetProcessId(process_) : 0; }

// -1 stands for not started, still running, or a code that could not be read.
int RunningProgram::exit_code() const {
    DWORD code = 0;
    if (process_ == nullptr || !GetExitCodeProcess(process_, &code) || code == STILL_ACTIVE) return -1;
    return static_cast<int>(code);
}

// May be called while the program runs, and then gives what the file holds so far.
std::string RunningProgram::output() const { return read_file(outputPath_).value_or(""); }
#endif

}  // namespace test
