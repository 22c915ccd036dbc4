// Makes a synthetic board for the benchmark, the same for a seed: A/CALLERS
// of `lines` 64-byte records (every other one a logon, an even number of
// logons, with a few operator's logons among them), A/USERS of `users`
// 128-byte users, and B/CALR-TOS of `calls` calls, by the users and by
// `strangers` distinct callers who are not users.
//     make_board FOLDER LINES USERS CALLS STRANGERS SEED
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

std::string padded(std::string text, std::size_t length) {
    text.resize(length, ' ');
    return text;
}

const char* const firsts[] = {"ANN", "BOB", "CAROL", "DAN", "EVE", "FRANK", "GRACE", "HANK", "IDA", "JACK",
                              "KATE", "LEO", "MARY", "NED", "OLGA", "PAUL", "QUINN", "RITA", "SAM", "TED"};

// The name of user or stranger `n`: a first name and a second word that is
// the same for no two of them.
std::string nameOf(const char* kind, int n) {
    return std::string(firsts[n % 20]) + " " + kind + std::to_string(n);
}

void write(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string date(std::mt19937& random) {
    char text[16];
    std::snprintf(text, sizeof text, "03-%02d-87", static_cast<int>(random() % 28 + 1));
    return text;
}

std::string duration(std::mt19937& random) {
    int seconds = static_cast<int>(random() % 5400);
    char text[16];
    std::snprintf(text, sizeof text, "%2d%4d%3d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: make_board FOLDER LINES USERS CALLS STRANGERS SEED\n");
        return 64;
    }
    std::filesystem::path folder = argv[1];
    int lines = std::atoi(argv[2]), users = std::atoi(argv[3]), calls = std::atoi(argv[4]);
    int strangers = std::atoi(argv[5]);
    std::mt19937 random(static_cast<unsigned>(std::atoi(argv[6])));
    std::filesystem::create_directories(folder / "A");
    std::filesystem::create_directories(folder / "B");
    std::filesystem::create_directories(folder / "C");

    std::string log;
    if (lines > 0)
        log += padded("MERIDOX callers log", 64);
    for (int i = 1; i < lines; ++i) {
        std::string text;
        if (i % 2 == 1 && i + 1 < lines + (lines % 2)) {
            int who = static_cast<int>(random() % 2000);
            std::string name = who % 97 == 0 ? "SYSOP" : who < 1000 ? nameOf("USER", who) : nameOf("GUEST", who);
            text = name + " on at " + date(random) + "  " + "12:34:56";
        } else {
            text = "read mail, downloaded " + std::to_string(random() % 20) + " files";
        }
        log += padded(text, 55) + duration(random);
    }
    // An even number of logons, so that CALR-TOS ends without a zero record.
    write(folder / "A/CALLERS", log);

    std::string userFile;
    for (int u = 0; u < users; ++u) {
        userFile += padded(nameOf("USER", u), 31) + padded("SECRET", 15);
        userFile += static_cast<char>(u % 90 + 10);
        userFile += '\0';
        userFile += std::string(80, ' ');
    }
    write(folder / "A/USERS", userFile);

    std::string callFile;
    for (int c = 0; c < calls; ++c) {
        bool stranger = strangers > 0 && (users == 0 || c % 2 == 1);
        int who = stranger ? static_cast<int>(random() % static_cast<unsigned>(strangers))
                           : static_cast<int>(random() % static_cast<unsigned>(users > 0 ? users : 1));
        // Every stranger calls at least once when there are calls enough.
        if (stranger && c / 2 < strangers)
            who = c / 2;
        std::string name = stranger ? nameOf("GUEST", who) : nameOf("USER", who);
        callFile += padded(name, 33) + date(random) + "  12:34:56  " + duration(random) + "\r\n";
    }
    write(folder / "B/CALR-TOS", callFile);
    return 0;
}
