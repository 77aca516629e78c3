// tanzhaus-tool assets: writes out the show's sources, builds the show's data
// set from them, and turns a folder of files into the source that compiles it
// into a program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "Sources.h"
#include "Tool.h"

#include "recipe/DataSetRecipe.h"
#include "recipe/HostFile.h"

namespace tool {

namespace {

namespace fs = std::filesystem;

// The files under `dir`, as paths relative to it in sorted order.
std::vector<std::string> FilesUnder(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) names.push_back(fs::relative(it->path(), dir).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every fault of the sources in `dir`, each a line FILE:LINE: what, then the
// count: status 1.
int Faults(const std::vector<std::string>& faults, const std::string& dir) {
  for (const std::string& fault : faults) std::fprintf(stderr, "%s\n", Shown(fault).c_str());
  return Fail(std::to_string(faults.size()) + (faults.size() == 1 ? " fault" : " faults") + " in the sources in " +
              Shown(dir));
}

int Build(Args& args) {
  Sources sources(args);
  std::vector<std::string> files;
  if (!args.Files(files, 1)) return Usage(args);
  const std::string& out = files[0];
  if (int status = MayWriteInto(out)) return status;
  std::string assets, error;
  recipe::SourceFiles* read = sources.Open(assets, error);
  if (read == nullptr) return Fail(error);
  // Made whole in memory first: sources with a fault leave nothing half written.
  std::vector<recipe::DataFile> made;
  std::vector<std::string> faults;
  if (!recipe::BuildDataSet(*read, made, faults)) return Faults(faults, assets);
  std::error_code ec;
  fs::create_directories(fs::path(out) / "data", ec);
  if (ec) return Fail("cannot create " + out);
  if (!recipe::WriteDataFiles(made, out, error)) return Fail(error);
  return Wrote(out, "the show's data set, " + std::to_string(FilesUnder(out).size()) + " files");
}

// Writes the sources compiled into the program into DIR, to be changed and
// built with `assets build OUT --assets DIR`. A folder that holds files
// already is kept unless -y/--force.
int New(Args& args) {
  std::vector<std::string> files;
  if (!args.Files(files, 1)) return Usage(args);
  const std::string& dir = files[0];
  if (int status = MayWriteInto(dir)) return status;
  std::string error;
  if (!WriteBuiltinSources(dir, error)) return Fail(error);
  return Wrote(dir, "the show's sources, " + std::to_string(BuiltinSourceCount()) + " files");
}

// `s` between double quotes, as the assembler and C++ both read it: quotes
// and backslashes escaped, and every byte that is no printable ASCII (a
// line end in a file's name, say) as a three-digit octal escape.
std::string Quoted(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    const auto b = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (b < 0x20 || b > 0x7E) {
      q += '\\';
      for (int shift : {6, 3, 0}) q += static_cast<char>('0' + ((b >> shift) & 7));
    } else {
      q += c;
    }
  }
  return q + "\"";
}

// A file's bytes as a string literal, in lines of 64 bytes.
bool WriteByteString(const fs::path& file, std::ostream& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!recipe::ReadHostFile(file.string(), bytes, error)) return false;
  static const char kHex[] = "0123456789abcdef";
  out << "\n    \"";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 64 == 0) out << "\"\n    \"";
    const uint8_t b = bytes[i];
    out << "\\x" << kHex[b >> 4] << kHex[b & 15];
  }
  out << "\"";
  return true;
}

// Leaves a file that already holds `text` alone, so that what includes it is
// not compiled again.
bool WriteUnlessSame(const fs::path& path, const std::string& text, std::string& error) {
  std::string held, ignored;
  if (recipe::ReadHostText(path.string(), held, ignored) && held == text) return true;
  return recipe::WriteHostFile(path.string(), text, error);
}

// Reads every source under DIR and makes the data set from them in memory:
// every fault, each in a line FILE:LINE: what, and status 1; or a line that
// says they are sound.
int Check(Args& args) {
  std::vector<std::string> files;
  if (!args.Files(files, 1)) return Usage(args);
  const std::string& dir = files[0];
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return Fail(Shown(dir) + " is not a directory of sources");
  recipe::SourceFolder sources(dir);
  recipe::DataSetBuilder builder;
  const recipe::BuildReport report = builder.Update(sources);
  if (!report.Ok()) return Faults(report.errors, dir);
  const std::vector<std::string> read = builder.SourcesRead();
  std::printf("%s: %zu sources, no faults; they make the show's %zu data files\n", Shown(dir).c_str(), read.size(),
              builder.DataFiles().size());
  return 0;
}

// Writes a C++ source that holds every file under DIR (by .incbin, so that a
// megabyte of data compiles in no time; with --strings as string literals,
// for targets whose objects have no such sections, such as WebAssembly) and
// a function that returns them as the machine's files, under their DOS names;
// and beside it the header that declares the function, for every program
// that links the data set. With --sources the files are a tree of the host's
// instead (`assets new` writes them out): under their own names, as a list.
int Embed(Args& args) {
  const bool strings = args.Flag("--strings");
  const bool sources = args.Flag("--sources");
  std::vector<std::string> files;
  if (!args.Files(files, 2)) return Usage(args);
  const fs::path source = files[1];
  const fs::path header = fs::path(source).replace_extension(".h");
  if (source == header) return Usage("assets embed writes a .cpp source and its .h header, not " + files[1]);
  if (int status = MayWrite(source.string())) return status;
  if (int status = MayWrite(header.string())) return status;
  fs::path dir = fs::absolute(files[0]);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return Fail(files[0] + " is not a directory");
  const std::vector<std::string> names = FilesUnder(dir);
  const std::string prefix = sources ? "tanzhaus_source_" : "tanzhaus_data_";
  std::ostringstream h;
  if (sources) {
    h << "// Generated by tanzhaus-tool assets embed --sources: the show's sources.\n"
      << "#pragma once\n\n#include <string_view>\n#include <vector>\n\n"
      << "// A file of the sources compiled into the program: its path in their\n"
      << "// folder, \"/\" between folders, and its bytes.\n"
      << "struct BuiltinSource {\n  std::string_view path, bytes;\n};\n\n"
      << "// Every file of the folder they were made from, in the order of their paths.\n"
      << "std::vector<BuiltinSource> BuiltinSources();\n";
  } else {
    h << "// Generated by tanzhaus-tool assets embed: the show's built-in data set.\n"
      << "#pragma once\n\n#include <memory>\n\n#include \"pc/DataSource.h\"\n\n"
      << "// The files the data recipe made from assets/, compiled into the program,\n"
      << "// under their DOS names; a new set of them on every call.\n"
      << "std::shared_ptr<pc::MemoryFiles> BuiltinDataSet();\n";
  }
  std::string error;
  std::ostringstream src;
  src << (sources ? "// Generated by tanzhaus-tool assets embed --sources: the show's sources.\n"
                  : "// Generated by tanzhaus-tool assets embed: the show's built-in data set.\n")
      << "#include " << Quoted(header.filename().string()) << "\n\n#include <vector>\n\n";
  for (size_t i = 0; i < names.size() && strings; ++i) {
    std::string sym = prefix + std::to_string(i);
    src << "static const unsigned char " << sym << "_bytes[] =";
    if (!WriteByteString(dir / names[i], src, error)) return Fail(error);
    src << ";\nstatic const unsigned char* const " << sym << " = " << sym << "_bytes;\n"
        << "static const unsigned char* const " << sym << "_end = " << sym << "_bytes + sizeof "
        << sym << "_bytes - 1;\n";
  }
  for (size_t i = 0; i < names.size() && !strings; ++i) {
    std::string sym = prefix + std::to_string(i);
    std::string asmText = ".section .rodata\n.balign 16\n.global " + sym + "\n.hidden " + sym +
                          "\n" + sym + ":\n.incbin " + Quoted((dir / names[i]).string()) +
                          "\n.global " + sym + "_end\n.hidden " + sym + "_end\n" + sym +
                          "_end:\n.previous\n";
    src << "__asm__(" << Quoted(asmText) << ");\n";
    src << "extern \"C\" const unsigned char " << sym << "[], " << sym << "_end[];\n";
  }
  if (sources) {
    src << "\nstd::vector<BuiltinSource> BuiltinSources() {\n  return {\n";
    for (size_t i = 0; i < names.size(); ++i) {
      std::string sym = prefix + std::to_string(i);
      src << "      {" << Quoted(names[i]) << ", {reinterpret_cast<const char*>(" << sym << "), size_t(" << sym
          << "_end - " << sym << ")}},\n";
    }
    src << "  };\n}\n";
  } else {
    src << "\nstd::shared_ptr<pc::MemoryFiles> BuiltinDataSet() {\n"
        << "  auto files = std::make_shared<pc::MemoryFiles>();\n";
    for (size_t i = 0; i < names.size(); ++i) {
      std::string dos = names[i];
      std::replace(dos.begin(), dos.end(), '/', '\\');
      std::string sym = prefix + std::to_string(i);
      src << "  files->Add(" << Quoted(dos) << ", std::vector<unsigned char>(" << sym << ", " << sym
          << "_end));\n";
    }
    src << "  return files;\n}\n";
  }
  if (!WriteUnlessSame(header, h.str(), error) || !WriteUnlessSame(source, src.str(), error)) return Fail(error);
  return Wrote(source.string(), std::to_string(names.size()) + " files of " + files[0] + ", declared in " +
                                    header.filename().string());
}

}  // namespace

TOOL_GROUP("assets", "the show's data set, made from its sources in assets/",
           {
               {"new", "DIR [-y|--force]",
                "Writes the show's own sources, compiled into this program, into DIR: the\n"
                "tunes, the figure and the pictures as text, each folder with a README\n"
                "on its format. Change them, then play the show from them with\n"
                "tanzhaus --assets DIR, check them with assets check DIR, or make the\n"
                "data with assets build OUT --assets DIR.\n"
                "  -y, --force  write into a folder that holds files already",
                New},
               {"build", "DIR [--assets SOURCES]",
                "Makes every file the show reads from the sources (the tunes, the figure,\n"
                "the pictures) into DIR: the tunes and the figure in DIR, the rest in\n"
                "DIR/data. The same sources give the same bytes on every machine. Sources\n"
                "with faults write nothing: every fault is named, as assets check does.\n"
                "  --assets SOURCES  the sources' folder (default: the show's own, compiled\n"
                "                    into this program, as assets new writes them)",
                Build},
               {"check", "DIR",
                "Reads every source in DIR (laid out as assets/) and makes the whole data\n"
                "set from them in memory, writing nothing. Every fault is a line\n"
                "FILE:LINE: what is wrong, and the status is 1; sound sources give one\n"
                "line that says so, and status 0.",
                Check},
               {"embed", "DIR OUT.cpp [--strings] [--sources]",
                "Writes a C++ source that compiles the files under DIR into a program, and\n"
                "beside it OUT.h, which declares BuiltinDataSet(). The build does this for\n"
                "the show's built-in data set.\n"
                "  --strings  the files as string literals rather than by .incbin (for\n"
                "             targets without such sections, such as WebAssembly)\n"
                "  --sources  the files under their own names, declared as BuiltinSources()\n"
                "             (the copy of the sources that assets new writes out)",
                Embed},
           });

}  // namespace tool
