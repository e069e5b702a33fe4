// Says how the console stands, in one line appended to the file named first,
// for the Windows end-to-end tests to compare before and after the program:
// its modes, code pages and cursor, and how many input records wait unread.
// With "key" after the file it then waits for one key and appends which it
// was: a key typed after the program's end must reach what runs next.
#include <cstdio>
#include <cstring>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::FILE* report = std::fopen(argv[1], "ab");
    if (report == nullptr) return 2;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD input_mode = 0, output_mode = 0, waiting = 0;
    CONSOLE_CURSOR_INFO cursor{};
    GetConsoleMode(input, &input_mode);
    GetConsoleMode(output, &output_mode);
    GetConsoleCursorInfo(output, &cursor);
    GetNumberOfConsoleInputEvents(input, &waiting);
    std::fprintf(report, "console in %lx out %lx cp %u/%u cursor %lu/%d waiting %lu\n", input_mode,
                 output_mode, GetConsoleCP(), GetConsoleOutputCP(), cursor.dwSize,
                 cursor.bVisible ? 1 : 0, waiting);
    std::fflush(report);
    if (argc < 3 || std::strcmp(argv[2], "key") != 0) return 0;
    SetConsoleMode(input, ENABLE_WINDOW_INPUT);
    for (;;) {
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read)) return 1;
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        const wchar_t typed = record.Event.KeyEvent.uChar.UnicodeChar;
        if (typed == 0) continue;
        std::fprintf(report, "key %lc\n", typed);
        std::fclose(report);
        SetConsoleMode(input, input_mode);
        return 0;
    }
}
