#pragma once
// A terminfo entry compiled for a test: xterm-256color, but with key strings
// that the common sequences do not read, so that only the entry can make them keys.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace test_support {

inline constexpr const char* OwnKeyTerminal = "cupidometron-own-keys";

// The strings the entry gives; the common sequences read most of them as nothing.
namespace own_keys {
inline constexpr const char* F1 = "\x1b[[Z";
inline constexpr const char* F2 = "\x1b[[Y";
inline constexpr const char* Left = "\x1b[[X";
inline constexpr const char* Backspace = "\x1b[[U";
inline constexpr const char* ShiftF2 = "\x1b[[W";
inline constexpr const char* ShiftLeft = "\x1b[[V";
// Also st's Ctrl+Delete to the common sequences: the entry wins.
inline constexpr const char* Enter = "\x1b[M";
// The common Shift+F3; as kf13 of an entry that numbers its keys, it keeps that.
inline constexpr const char* F13 = "\x1b[25~";
} // namespace own_keys

// A terminfo entry compiled from `source` into a directory to use as
// TERMINFO, removed with the object; empty() when tic failed.
class CompiledEntry {
  public:
    explicit CompiledEntry(const std::string& source) {
        std::string pattern = (std::filesystem::temp_directory_path() / "entry.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        const std::filesystem::path dir = pattern;
        std::ofstream(dir / "entry.src") << source;
        const std::string command =
            "tic -x -o '" + dir.string() + "' '" + (dir / "entry.src").string() + "' 2>/dev/null";
        if (std::system(command.c_str()) == 0)
            dir_ = dir;
        else
            std::filesystem::remove_all(dir);
    }
    ~CompiledEntry() {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    CompiledEntry(const CompiledEntry&) = delete;
    CompiledEntry& operator=(const CompiledEntry&) = delete;

    bool empty() const { return dir_.empty(); }
    std::string directory() const { return dir_.string(); }

  private:
    std::filesystem::path dir_;
};

// The entry of OwnKeyTerminal.
class OwnKeyEntry : public CompiledEntry {
  public:
    OwnKeyEntry()
        : CompiledEntry(std::string(OwnKeyTerminal) +
                        "|xterm-256color with keys of its own,\n"
                        "\tkf1=\\E[[Z, kf2=\\E[[Y, kcub1=\\E[[X, kbs=\\E[[U, kent=\\E[M,\n"
                        "\tkf13=\\E[25~, kf14=\\E[[W, kLFT=\\E[[V, use=xterm-256color,\n") {}
};

} // namespace test_support
