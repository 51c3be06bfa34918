// Texts that every conversion writes, as a user sees them.
#pragma once

#include <string>
#include <vector>

// Each element ends in its own line feed, blank lines included, so a list can be compared text by
// text.
inline const std::vector<std::string> &banner_texts() {
    // Built on the first call; later calls return a reference to the same list.
    static const std::vector<std::string> texts = {
        "Kestrin  V1.00\n",
        "Convert Hex file to F-Binary file format\n",
        "\n",
        "F-Binary file format consists of one or more segments of the form:\n",
        "(all values are stored as little endian)\n",
        "\n",
        "   +----------+\n",
        "   |  Header  | uint32_t  Segment Header\n",
        "   +----------+\n",
        "   |  Address | uint32_t  Segment Address \n",
        "   +----------+\n",
        "   |  Length  | uint32_t  Segment Length  \n",
        "   +----------+\n",
        "   |   data   | uint8_t   Segment data [ N bytes ]\n",
        "   +----------+\n",
        "\n",
        "Usage: kestrin <INPUT HEXFILE> <OUTPUT FILE>\n",
        "\n",
    };
    return texts;
}

// Joins the texts with nothing between them, since each one already carries its line feed.
inline std::string banner() {
    std::string text;
    for (const auto &t : banner_texts()) text += t;
    return text;
}
