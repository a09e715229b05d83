// Parsing of the command lines of kestrova-cli (see CliSupport.h).
#include "CliSupport.h"

#include <algorithm>

#include "Commands.h"

namespace kestrova::cli {

namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

const std::string* ParsedArgs::Value(const std::string& option) const {
    const auto it = values.find(option);
    return it == values.end() ? nullptr : &it->second;
}

ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& flags,
                     const std::vector<std::string>& valued,
                     const std::vector<std::string>& repeatable) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.files.push_back(arg);  // "-" alone is a file name too
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (Contains(flags, name)) {
            if (equals != std::string::npos) throw UsageError("option " + name + " takes no value");
            parsed.flags.insert(name);
        } else if (Contains(valued, name) || Contains(repeatable, name)) {
            std::string value;
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else {
                if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
                value = args[++i];
            }
            if (Contains(repeatable, name))
                parsed.lists[name].push_back(std::move(value));
            else
                parsed.values[name] = std::move(value);
        } else {
            throw UsageError("unknown option '" + arg + "'");
        }
    }
    return parsed;
}

}  // namespace kestrova::cli
