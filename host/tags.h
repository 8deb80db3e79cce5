// The source's tags, read with TagLib: an ID3v2 tag at the start of an ADTS or ADIF file, an
// ID3v1 or APE tag at its end, or an MP4 file's metadata. `mp3` writes them into the MP3 as an
// ID3v2.3 tag in front of its audio. Text is UTF-8 throughout.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct tag_field {
    std::string key;                 // TagLib's property name: TITLE, TRACKNUMBER, ALBUMARTIST...
    std::vector<std::string> values; // UTF-8
    bool freeform = false;           // an entry of the file's own naming, kept as it is spelt
};

struct tag_picture {
    std::string mime; // "image/jpeg"
    std::string description;
    int type = 3; // the ID3v2 picture type (3 front cover)
    std::string data;
};

struct source_tags {
    std::vector<tag_field> fields;
    std::vector<tag_picture> pictures;
    bool empty() const { return fields.empty() && pictures.empty(); }
};

// Reads the tags of `path` into `tags` (empty when it has none). Answers false, with `problem`
// saying which tag, when a tag is there but cannot be read.
bool read_tags(const std::string &path, source_tags &tags, std::string &problem);

// The tags as `info` lists them: a name ("title", "track", "cover") and its value.
std::vector<std::pair<std::string, std::string>> tag_lines(const source_tags &tags);

// Puts `tags` into the MP3 at `path` as an ID3v2.3 tag in front of its first frame, replacing
// any tag it had; false with `problem` set when the file cannot be rewritten.
bool write_mp3_tags(const std::string &path, const source_tags &tags, std::string &problem);
