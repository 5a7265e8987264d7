// kavo-cli: the headless front end over the same core as the desktop program.
#include "Command.h"

#include "common/Error.h"
#include "common/Global.h"
#include "processing/ExportFields.h"
#include "store/paramset.h"

#include <QCoreApplication>

#include <filesystem>
#include <iostream>
#include <unistd.h>

using namespace kavo;
using namespace kavo::cli;

namespace {

#define KAVO_TEXT(x) #x
#define KAVO_VERSION_TEXT(a, b, c, d) KAVO_TEXT(a) "." KAVO_TEXT(b) "." KAVO_TEXT(c) "." KAVO_TEXT(d)
constexpr const char* kVersion =
    KAVO_VERSION_TEXT(KAVO_VERSION_MAJOR, KAVO_VERSION_MINOR, KAVO_VERSION_PATCH, KAVO_VERSION_TWEAK);

void printList(std::ostream& out, const char* option, int kind) {
    out << "\nValues of " << option << ":\n  ";
    // Each entry prints as its index and text, so a two-entry list shows as "0=a, 1=b".
    const auto list = tParam::FixedList(kind);
    for (size_t i = 0; i < list.size(); ++i)
        out << (i > 0 ? ", " : "") << i << "=" << list[i];
    out << "\n";
}

void printHelp(std::ostream& out) {
    out << "Usage: kavo-cli [--dir DIR] COMMAND [ARGS]\n"
           "       kavo-cli --version | --help\n\n"
           "Harvests company records from the marketplace into kavo's database and works on them.\n"
           "--dir DIR uses DIR as the program folder (database, kavo.cfg, logs.txt); it must exist, except\n"
           "for add, which creates it. Without it: the folder of kavo-cli itself, or in an installed copy\n"
           "(/opt/kavo from the Debian package) the user's data folder ~/.local/share/kavo.\n"
           "\"--\" ends the options, so that a KEYWORD may begin with \"-\".\n\nCommands:\n";
    // Each command gives two lines: its synopsis, then its description indented below it.
    for (const auto& [name, command] : Commands())
        out << "  " << command.synopsis << "\n      " << command.description << "\n";
    out << "\nField codes of export --fields (1 to " << kListFieldCount << " when --fields is not given):\n";
    for (const auto& field : kExportFields)
        out << (field.code < 10 ? "   " : "  ") << field.code << " " << field.heading << " (" << field.column
            << ")\n";
    printList(out, "add --mode", 3);
    printList(out, "add --staff", 4);
    printList(out, "add --turnover", 5);
    out << "\n'kavo-cli COMMAND --help' shows one command. A usage error exits 2, any other failure 1.\n";
}

// The folder given with --dir: it must exist, except for a command that makes it.
void useFolder(const std::string& dir, bool create) {
    namespace fs = std::filesystem;
    // Passing ec makes the filesystem calls report errors instead of throwing; a failed check
    // simply counts as false.
    std::error_code ec;
    if (dir.empty())
        throw UsageError{"--dir needs a folder"};
    if (!fs::is_directory(dir, ec)) {
        if (fs::exists(dir, ec))
            throw UsageError{"--dir " + dir + " is not a folder"};
        if (!create)
            throw UsageError{"--dir " + dir + " does not exist (kavo-cli add creates it)"};
        // create_directories also returns false when it made nothing without error, so only a set
        // ec counts as failure.
        if (!fs::create_directories(dir, ec) && ec)
            throw KavoError("cannot create the folder " + dir + ": " + ec.message());
    }
    // Reached both for an existing folder and for one just created.
    SetAppPath(dir);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> words(argv + 1, argv + argc);
    // The two flags say whether standard output and standard error are terminals.
    Context context{std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1, ::isatty(STDERR_FILENO) == 1};
    try {
        std::string dir;
        bool dirGiven = false;
        // Options of kavo-cli itself come before the command.
        while (!words.empty() && words[0].size() > 1 && words[0][0] == '-') {
            const std::string word = words[0];
            if (word == "--help" || word == "-h") {
                printHelp(std::cout);
                return 0;
            }
            if (word == "--version") {
                std::cout << "kavo-cli " << kVersion << "\n";
                return 0;
            }
            if (word == "--dir") {
                // A --dir with nothing after it is a usage error, not an empty folder.
                if (words.size() < 2)
                    throw UsageError{"option --dir needs a value"};
                dir = words[1];
                words.erase(words.begin(), words.begin() + 2);
            } else if (word.starts_with("--dir=")) {
                dir = word.substr(6);
                words.erase(words.begin());
            } else {
                throw UsageError{"unknown option " + word + " (see kavo-cli --help)"};
            }
            // A repeated --dir keeps the last value.
            dirGiven = true;
        }
        if (words.empty()) {
            // With no command, the help goes to standard error and the exit is 2, as for other
            // usage errors.
            printHelp(std::cerr);
            return 2;
        }
        if (words[0] == "help") {
            printHelp(std::cout);
            return 0;
        }
        auto found = Commands().find(words[0]);
        if (found == Commands().end())
            throw UsageError{"unknown command \"" + words[0] + "\" (see kavo-cli --help)"};
        const Command& command = found->second;
        std::vector<std::string> rest(words.begin() + 1, words.end());
        // Any --help or -h before "--" shows the command's help, even where it would be an
        // option's value; after "--" it is left to the command as an argument.
        for (const auto& word : rest) {
            if (word == "--")
                break;
            if (word == "--help" || word == "-h") {
                std::cout << "Usage: kavo-cli [--dir DIR] " << command.synopsis << "\n"
                          << command.description << "\n";
                return 0;
            }
        }
        // Runs only after help has been handled, so "--dir X add --help" neither checks nor
        // creates X.
        if (dirGiven)
            useFolder(dir, command.name == "add");
        // Errors from parsing the arguments or from running the command reach the handlers below.
        return command.run(Args(rest, command.flags), context);
    } catch (const UsageError& error) {
        std::cerr << "kavo-cli: " << error.message << "\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "kavo-cli: " << error.what() << "\n";
        return 1;
    }
}
