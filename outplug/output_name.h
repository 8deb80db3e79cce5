// The name of the MP3 file written for a source: the source path with the extension of its
// file-name part replaced by ".mp3".
#pragma once

#include <string>
#include <string_view>

// Fills out with the output name. Answers false, leaving out empty, when the source has no
// file-name part (empty, or ending in a directory separator) or when it already is an MP3 file
// (ends in ".mp3", any case), which would otherwise be overwritten by its own encoding.
bool make_output_name(std::string_view source, std::string &out);
