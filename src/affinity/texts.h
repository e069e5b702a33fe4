#pragma once
// Texts shown in more than one place (code page 437 bytes): on several
// screens, or by the curses program the byte figures are measured against.

#include <string_view>

namespace affinity {

// 80 characters: it fills row 1.
inline constexpr std::string_view ProgramTitleLine = "CUPIDOMETRON - Elaboratore di Affinit\x85"
                                                     " dell'Institiut of Scienz of Brumbolt     ";
static_assert(ProgramTitleLine.size() == 80);

// The title screen's lines, from the top.
inline constexpr std::string_view WelcomeLine =
    "        Benvenuti su Cupidometron, il computer della nuova generazione         ";
inline constexpr std::string_view DescriptionLines[] = {
    " Sviluppato nel famoso Institiut of Scienz of Ricerc of Brumbolt da un nutrito",
    " numero di bambini coreani sottopagati che sniffano la colla, questo programma",
    " consente in maniera assolutamente inconfutabile di stabilire il successo di  ",
    " un rapporto tra due persone iscritte all'Ventaglione.",
};
inline constexpr std::string_view StartLine =
    "                Premi   F1 - Per iniziare il programma";
inline constexpr std::string_view QuitLine =
    "                        F2 - Per terminare il programma";
inline constexpr std::string_view VersionLine = "versione 1.8 - Quirbaldo777";

} // namespace affinity
