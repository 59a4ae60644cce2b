#pragma once

// The stored form of a note's text: a protobuf document inside a gzip stream.

#include <string>
#include <string_view>

/// The document as the Notes app writes it: field 2 (the document), field 3 (the note), field 2 (its text), with one
/// attribute run over the whole text.
[[nodiscard]] std::string noteDocument(std::string_view text);

/// The bytes in a gzip stream, with no name and no time in its header, so that the same bytes give the same stream.
[[nodiscard]] std::string gzipped(std::string_view bytes);
