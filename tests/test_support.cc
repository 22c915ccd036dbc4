// Scratch drives and byte files for the tests.
#include "tests/test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempDrives::TempDrives() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "suite-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder");
    root_ = pattern;
    for (const char* drive : {"A", "B", "C"})
        std::filesystem::create_directory(root_ / drive);
    std::filesystem::current_path(root_);
}

TempDrives::~TempDrives() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
}

std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

ProgramRun runProgram(std::string_view program, std::string_view keys, long fileSizeLimit) {
    // The run's own files sit beside the drives under names no answer can
    // form, so the program cannot reach them.
    const std::filesystem::path keysFile = ".keys", screenFile = ".screen", errorsFile = ".errors";
    writeBytes(keysFile, keys);
    std::string path = std::string(SUITE_BIN_DIR) + "/" + std::string(program);
    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("cannot fork");
    if (child == 0) {
        int in = open(keysFile.c_str(), O_RDONLY);
        int out = open(screenFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (fileSizeLimit >= 0) {
            rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);
        }
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    ProgramRun run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.screen = readBytes(screenFile);
    run.errors = readBytes(errorsFile);
    std::filesystem::remove(keysFile);
    std::filesystem::remove(screenFile);
    std::filesystem::remove(errorsFile);
    return run;
}

std::string padded(std::string_view text, std::size_t length, char fill) {
    std::string record(text.substr(0, length));
    record.resize(length, fill);
    return record;
}

}  // namespace testing_support
