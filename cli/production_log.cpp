#include "cli/production_log.h"

#include "cli/text_encoding.h"

namespace cli {

const std::vector<std::string>& ProductionLog::header()
{
    static const std::vector<std::string> names = {"time", "host", "port", "device", "command",
                                                   "values", "kind", "result", "text"};
    return names;
}

std::string CsvLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        std::string f = ValidUtf8(fields[i]);
        for (char& c : f)
            if (c == '\r' || c == '\n')
                c = ' ';
        if (f.find_first_of(",\"") != std::string::npos || (!f.empty() && (f.front() == ' ' || f.back() == ' '))) {
            std::string quoted = "\"";
            for (char c : f) {
                if (c == '"')
                    quoted += '"';
                quoted += c;
            }
            f = quoted + "\"";
        }
        line += f;
    }
    return line + "\r\n";
}

} // namespace cli
