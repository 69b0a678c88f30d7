// Writes the manual pages and the bash completion of norvane-cli from the
// same command definitions the tool parses with, so neither can fall behind
// the tool. Run at build time: manual_gen OUTDIR writes
//   OUTDIR/man1/norvane-cli.1, OUTDIR/man1/norvane-cli-COMMAND.1 (one per command),
//   OUTDIR/man1/norvane.1 (the windowed program),
//   OUTDIR/completions/norvane-cli.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/app.h"

namespace {

using nv::cli::VersionLine;

// The tool's and each command's footer are split at this text: what comes before becomes the
// notes, what follows becomes the exit status section.
constexpr const char* kExitStatusMark = "Exit status:";

std::vector<const CLI::App*> Commands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App*) { return true; });
}

bool IsGroup(const CLI::App& app) { return !Commands(app).empty(); }

// Options with an empty group are CLI11's hidden ones and stay out of pages and completion;
// positional picks either the arguments or the options.
std::vector<const CLI::Option*> Options(const CLI::App& app, bool positional) {
  return app.get_options([positional](const CLI::Option* option) {
    return option->get_positional() == positional && !option->get_group().empty();
  });
}

// Flags expect no value, so their maximum is 0.
bool TakesValue(const CLI::Option& option) { return option.get_expected_max() > 0; }

// "CODE" of "CODE:INT in [0 - 7]": the value's name, without what its checks add.
std::string ValueName(const CLI::Option& option) {
  std::string type = option.get_type_name();
  // Without a colon the whole type name is the value name.
  return type.substr(0, type.find(':'));
}

// What the checks on the value accept, "" when there are none.
std::string ValueRange(const CLI::Option& option) {
  std::string type = option.get_type_name();
  size_t colon = type.find(':');
  // For "CODE:INT in [0 - 7]" this gives "INT in [0 - 7]", which OptionDescription adds in
  // parentheses.
  return colon == std::string::npos ? "" : type.substr(colon + 1);
}

// "norvane-cli encryptor add".
std::string CommandPath(const CLI::App& command) {
  std::string path = command.get_name();
  // Prepends each parent's name up to the top app, which has no parent.
  for (const CLI::App* up = command.get_parent(); up; up = up->get_parent()) path = up->get_name() + " " + path;
  return path;
}

// --- roff ------------------------------------------------------------------

// Text for a roff line: backslashes escaped, hyphens as minus signs where they
// are part of an option or command, and a leading period or quote kept from
// being read as a request.
std::string Roff(const std::string& text, bool literalDashes = false) {
  std::string out;
  for (char c : text) {
    // \e prints a backslash in roff and \- a minus sign, which keeps option dashes from becoming
    // hyphens; plain text keeps its hyphens.
    if (c == '\\')
      out += "\\e";
    else if (c == '-' && literalDashes)
      out += "\\-";
    else
      out += c;
  }
  // Only the first character needs this, since RoffParagraph passes text to Roff line by line; \&
  // is zero-width and keeps a leading "." or "'" from being read as a request.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// A paragraph of help text; its line breaks become roff's filling.
std::string RoffParagraph(const std::string& text) {
  std::string out;
  size_t start = 0;
  // The <= lets text after the last newline through as a final line; empty lines are dropped, so
  // "a\n\nb" gives "a\nb\n" and "" gives nothing.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty()) out += Roff(line) + "\n";
    start = end + 1;
  }
  return out;
}

std::string OptionTag(const CLI::Option& option) {
  if (option.get_positional()) return "\\fI" + Roff(option.get_name(true)) + "\\fR";
  // All names of the option, comma-separated, each set in bold with its dashes escaped, followed
  // by the italic value name when it takes a value.
  std::string names = option.get_name(false, true);
  std::string tag;
  size_t start = 0;
  while (start <= names.size()) {
    size_t comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    if (!tag.empty()) tag += ", ";
    tag += "\\fB" + Roff(names.substr(start, comma - start), true) + "\\fR";
    start = comma + 1;
  }
  if (TakesValue(option)) tag += " \\fI" + Roff(ValueName(option)) + "\\fR";
  return tag;
}

std::string OptionDescription(const CLI::Option& option) {
  std::string text = option.get_description();
  if (std::string range = ValueRange(option); !range.empty()) text += " (" + range + ")";
  if (option.get_required()) text += "; required";
  // Every description ends with a period, for example "The file or folder; required.".
  return text + ".";
}

std::string OptionList(const std::vector<const CLI::Option*>& options) {
  std::string out;
  for (const CLI::Option* option : options)
    out += ".TP\n" + OptionTag(*option) + "\n" + RoffParagraph(OptionDescription(*option));
  return out;
}

std::string Synopsis(const CLI::App& command) {
  std::string out = ".B " + Roff(CommandPath(command), true) + "\n";
  std::string rest = "[\\fIOPTIONS\\fR]";
  // A group's synopsis adds a COMMAND slot; positionals follow in order, optional ones in brackets
  // and those taking more than one item marked with "...".
  if (IsGroup(command)) rest += " \\fICOMMAND\\fR [\\fIOPTIONS\\fR]";
  for (const CLI::Option* positional : Options(command, true)) {
    std::string name = "\\fI" + Roff(positional->get_name(true)) + "\\fR";
    if (positional->get_items_expected_max() > 1) name += "...";
    rest += " " + (positional->get_required() ? name : "[" + name + "]");
  }
  return out + rest + "\n";
}

// The footer split at "Exit status:" into the notes and the exit status.
void SplitFooter(const std::string& footer, std::string* notes, std::string* exitStatus) {
  // Without the mark, substr(0, npos) keeps the whole footer as notes and the exit status is
  // empty; spaces and newlines after the mark are stripped so the section starts with text.
  size_t mark = footer.find(kExitStatusMark);
  *notes = footer.substr(0, mark);
  *exitStatus = mark == std::string::npos ? "" : footer.substr(mark + std::strlen(kExitStatusMark));
  while (!exitStatus->empty() && (exitStatus->front() == ' ' || exitStatus->front() == '\n')) exitStatus->erase(0, 1);
}

std::string Header(const std::string& name, const std::string& summary) {
  std::string title;
  for (char c : name) title += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The date field is left empty; .nh turns off hyphenation so command and option names are not
  // split across lines.
  return ".TH " + Roff(title, true) + " 1 \"\" \"" + VersionLine() + "\" \"User Commands\"\n.nh\n.SH NAME\n" +
         Roff(name, true) + " \\- " + Roff(summary) + "\n";
}

std::string PageName(const CLI::App& command) {
  std::string path = CommandPath(command);
  // Spaces become hyphens: "norvane-cli encryptor" gives norvane-cli-encryptor, used both as the
  // file name and in SEE ALSO references.
  for (char& c : path)
    if (c == ' ') c = '-';
  return path;
}

// The part of a command's page that describes it: what it does, its options,
// its notes. A group lists each of its commands the same way, one level down.
std::string CommandBody(const CLI::App& command, const std::string& inheritedFooter, bool sub) {
  std::string out;
  std::string notes, exitStatus;
  std::string footer = command.get_footer();
  // A subcommand whose footer equals its group's is not repeated, so the encryptor subcommands
  // show nothing here while list, with its own, shows it; the top call passes "" so a page always
  // shows its own footer.
  if (footer == inheritedFooter) footer.clear();
  SplitFooter(footer, &notes, &exitStatus);
  const char* section = sub ? ".SS " : ".SH ";
  // Subcommands get a .SS heading and an inline synopsis, one level below the page's .SH sections.
  if (sub) {
    out += section + Roff(CommandPath(command), true) + "\n" + RoffParagraph(command.get_description() + ".");
  } else {
    out += ".SH SYNOPSIS\n" + Synopsis(command) + ".SH DESCRIPTION\n" +
           RoffParagraph(command.get_description() + ".");
  }
  if (sub) out += ".PP\n" + Synopsis(command);
  std::vector<const CLI::Option*> positionals = Options(command, true);
  std::vector<const CLI::Option*> options = Options(command, false);
  if (!positionals.empty() || !options.empty()) {
    if (!sub) out += ".SH OPTIONS\n";
    out += OptionList(positionals) + OptionList(options);
  }
  if (!notes.empty()) out += (sub ? std::string(".PP\n") : ".SH NOTES\n") + RoffParagraph(notes);
  if (IsGroup(command)) {
    out += ".SH COMMANDS\n";
    // Children are compared with this command's own footer, not the one it inherited.
    for (const CLI::App* child : Commands(command)) out += CommandBody(*child, command.get_footer(), true);
  }
  // A subcommand's exit status is an inline paragraph, the page's own an EXIT STATUS section.
  if (!exitStatus.empty()) out += (sub ? std::string(".PP\nExit status: ") : ".SH EXIT STATUS\n") + RoffParagraph(exitStatus);
  return out;
}

std::string GlobalOptions(const CLI::App& app) {
  std::vector<const CLI::Option*> global = app.get_options([&app](const CLI::Option* option) {
    // Help, version and hidden options are left out.
    return !option->get_group().empty() && option != app.get_help_ptr() && option != app.get_version_ptr();
  });
  return ".SH GLOBAL OPTIONS\nThese may stand before or after the command.\n" + OptionList(global);
}

std::string CommandPage(const CLI::App& app, const CLI::App& command) {
  // Each top-level command's page ends with the tool's global options.
  return Header(PageName(command), command.get_description()) + CommandBody(command, "", false) +
         GlobalOptions(app) + ".SH SEE ALSO\n.BR norvane-cli (1)\n";
}

std::string ToolPage(const CLI::App& app) {
  std::string out = Header("norvane-cli", app.get_description()) + ".SH SYNOPSIS\n.B norvane-cli\n" +
                    "[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR]\n.SH DESCRIPTION\n" +
                    RoffParagraph(app.get_description() + ".") +
                    "It works on the same lists, files and formats as the windowed program,\n.BR norvane (1).\n" +
                    ".SH OPTIONS\n" + OptionList(Options(app, false)) + ".SH COMMANDS\n";
  // The tool's page only names each command and points to that command's page, written by
  // CommandPage.
  for (const CLI::App* command : Commands(app))
    out += ".TP\n\\fB" + Roff(command->get_name(), true) + "\\fR\n" + RoffParagraph(command->get_description() + ".") +
           "See\n.BR " + Roff(PageName(*command), true) + " (1).\n";
  std::string notes, exitStatus;
  SplitFooter(app.get_footer(), &notes, &exitStatus);
  out += ".SH NOTES\n" + RoffParagraph(notes) + ".SH EXIT STATUS\n" + RoffParagraph(exitStatus) +
         ".SH ENVIRONMENT\n.TP\n.B XDG_DATA_HOME\n"
         "The data folder; the list of monitored items is kept in Norvane/FileArchive.dfd there\n"
         "(default ~/.local/share).\n.SH SEE ALSO\n.BR norvane (1)";
  // SEE ALSO lists the windowed program's page, then each command's page, comma-separated.
  for (const CLI::App* command : Commands(app)) out += ",\n.BR " + Roff(PageName(*command), true) + " (1)";
  return out + "\n";
}

std::string WindowedProgramPage() {
  return Header("norvane", "shred, encrypt and back up files, lock USB drives") +
         ".SH SYNOPSIS\n.B norvane\n.SH DESCRIPTION\n"
         "Norvane protects a user's files with four functions on one window.\n"
         "Shredder overwrites files with one of eight erase methods before it deletes them;\n"
         "Encryptor keeps chosen files and folders encrypted in place, each under its own password;\n"
         "Backup packs files and folders into one password-protected image and restores it;\n"
         "Locker makes a USB drive unusable until its password is given.\n"
         ".PP\n"
         "The program takes no options. One instance runs at a time; it keeps the list of\n"
         "monitored items in Norvane/FileArchive.dfd in the data folder ($XDG_DATA_HOME, by\n"
         "default ~/.local/share).\n"
         ".SH SEE ALSO\n.BR norvane-cli (1)\n";
}

// --- bash completion --------------------------------------------------------

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

std::vector<std::string> OptionNames(const CLI::Option& option) {
  std::vector<std::string> names;
  // Short names get one dash and long names two, short ones first.
  for (const std::string& name : option.get_snames()) names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) names.push_back("--" + name);
  return names;
}

// How the value of an option is completed: a file, a folder, a command, or
// nothing to offer.
const char* ValueCompletion(const CLI::Option& option) {
  // Chosen by the value name alone, so a value named FILE, DIR or CMD sets how bash completes it.
  std::string value = ValueName(option);
  if (value == "FILE") return "file";
  if (value == "DIR") return "dir";
  if (value == "CMD") return "command";
  return "none";
}

// The cases of one command (path is the words after the tool's name, " shred"
// for shred) and of every command below it.
void CompletionCases(const CLI::App& command, const std::string& path, std::string* commands,
                     std::string* words, std::string* values) {
  // Three case lists are built: commands moves the walk from one path to the next as words are
  // read, values completes the word after an option that takes a value, words sets the candidates
  // for a path.
  std::vector<std::string> subcommands, options;
  for (const CLI::App* child : Commands(command)) subcommands.push_back(child->get_name());
  for (const CLI::Option* option : Options(command, false)) {
    for (const std::string& name : OptionNames(*option)) {
      options.push_back(name);
      if (TakesValue(*option))
        *values += "    \"" + path + ":" + name + "\") _norvane_cli_value " + ValueCompletion(*option) + "; return ;;\n";
    }
  }
  bool files = !Options(command, true).empty();
  *words += "    \"" + path + "\") commands=\"" + Join(subcommands) + "\"; options=\"" + Join(options) +
            "\"; files=" + (files ? "1" : "0") + " ;;\n";
  for (const CLI::App* child : Commands(command)) {
    std::string childPath = path + " " + child->get_name();
    *commands += "      \"" + childPath + "\") path=\"" + childPath + "\" ;;\n";
    CompletionCases(*child, childPath, commands, words, values);
  }
}

std::string Completion(const CLI::App& app) {
  std::string commands, words, values;
  // The top app's path is "", matching path's initial value in the script.
  CompletionCases(app, "", &commands, &words, &values);
  std::vector<std::string> global;
  for (const CLI::Option* option : Options(app, false))
    if (option != app.get_help_ptr() && option != app.get_version_ptr())
      for (const std::string& name : OptionNames(*option)) global.push_back(name);
  // In the script the value case returns first, so the word after an option that takes a value is
  // completed as that value; otherwise options, then subcommands, then files are offered.
  return "# bash completion for norvane-cli (" + VersionLine() + "), made from its command definitions.\n"
         "_norvane_cli_value() {\n"
         "  case $1 in\n"
         "    file) COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null ;;\n"
         "    dir) COMPREPLY=($(compgen -d -- \"$cur\")); compopt -o filenames 2>/dev/null ;;\n"
         "    command) COMPREPLY=($(compgen -c -- \"$cur\")) ;;\n"
         "    *) COMPREPLY=() ;;\n"
         "  esac\n"
         "}\n\n"
         "_norvane_cli() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local path=\"\" i commands options files\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case \"$path ${COMP_WORDS[i]}\" in\n" +
         commands +
         "    esac\n"
         "  done\n"
         "  case \"$path:$prev\" in\n" +
         values +
         "  esac\n"
         "  case \"$path\" in\n" +
         words +
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$options " + Join(global) + "\" -- \"$cur\"))\n"
         "  elif [ -n \"$commands\" ]; then\n"
         "    COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
         "  elif [ \"$files\" = 1 ]; then\n"
         "    _norvane_cli_value file\n"
         "  else\n"
         "    COMPREPLY=()\n"
         "  fi\n"
         "}\n"
         "complete -F _norvane_cli norvane-cli\n";
}

bool Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  // The stream is checked after close, so a failure while flushing is caught too.
  if (out) return true;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    // Wrong usage exits 2, the same code the tool uses for usage errors.
    return 2;
  }
  CLI::App app;
  int exitCode = 0;
  // The same BuildApp as the tool, so pages and completion follow its definitions.
  nv::cli::BuildApp(app, &exitCode);
  std::filesystem::path out = argv[1];
  std::error_code error;
  // Errors are kept in error and not reported; a folder that could not be made shows up as a
  // failed Write.
  std::filesystem::create_directories(out / "man1", error);
  std::filesystem::create_directories(out / "completions", error);
  bool ok = Write(out / "man1" / "norvane-cli.1", ToolPage(app)) &&
            Write(out / "man1" / "norvane.1", WindowedProgramPage()) &&
            Write(out / "completions" / "norvane-cli", Completion(app));
  for (const CLI::App* command : Commands(app))
    ok = ok && Write(out / "man1" / (PageName(*command) + ".1"), CommandPage(app, *command));
  return ok ? 0 : 1;
}
