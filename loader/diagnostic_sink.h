// The sink of the recovering load that turns each error into a
// LoadDiagnostic with its place, and explains refused ways.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "loader/error_sink.h"
#include "loader/load_diagnostic.h"
#include "loader/symbol_table.h"

namespace plotweave::loader {

class DiagnosticSink final : public ErrorSink {
 public:
  // Appends to `out`; the ways it explains are named by `names`, the table
  // of the story or image being read. Both must outlive the sink.
  DiagnosticSink(std::vector<LoadDiagnostic>& out, const SymbolTableBuilder& names)
      : out_(out), names_(names) {}

  void aspect_file_error(AspectFileError error, std::uint64_t line, std::string_view text) override;
  void definition_error(DefinitionError error) override;
  void line_error(std::string_view path, LineError error, std::string_view text) override;
  void refused_ways(std::string_view path, LineError error, const RefusedWays& ways) override;

 private:
  LoadDiagnostic& add(std::string_view file, std::uint64_t line);

  std::vector<LoadDiagnostic>& out_;
  const SymbolTableBuilder& names_;
};

}  // namespace plotweave::loader
