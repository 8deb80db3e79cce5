/*
 * Moves tags between audio files and a neutral source_tags record of text fields and pictures.
 * read_tags looks at the start of a file and takes either the MP4 path or the one for streams with
 * tags at their two ends; both fill the record through take_properties and then add pictures. Long
 * streams first pass through tag_regions, so that TagLib sees only the tag bytes. write_mp3_tags
 * turns a record into an ID3v2.3 tag, then reads the file back to restore fields which that
 * version dropped. tag_lines lists a record for display.
 */
#include "tags.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>

namespace {

// The argument true asks for UTF-8; TagLib's default is Latin-1, which cannot hold every
// character.
std::string utf8(const TagLib::String &s) {
    return s.to8Bit(true);
}

// The encoding has to be named, as TagLib takes a std::string for Latin-1 otherwise.
TagLib::String from_utf8(const std::string &s) {
    return TagLib::String(s, TagLib::String::UTF8);
}

// The length is passed along because image data can hold zero bytes, at which a C string would
// end.
std::string bytes_of(const TagLib::ByteVector &v) {
    return std::string(v.data(), v.size());
}

// The image type from its first bytes, for tags that do not name it.
std::string mime_of(const std::string &data) {
    // rfind limited to position 0 can match only at the start, so each of these is a prefix test.
    // Data that matches none is called JPEG.
    if (data.rfind("\xff\xd8\xff", 0) == 0) return "image/jpeg";
    if (data.rfind("\x89PNG", 0) == 0) return "image/png";
    if (data.rfind("GIF8", 0) == 0) return "image/gif";
    if (data.rfind("BM", 0) == 0) return "image/bmp";
    return "image/jpeg";
}

// Appends to what `tags` already holds; a property without values makes no field.
void take_properties(const TagLib::PropertyMap &map, source_tags &tags) {
    for (const auto &entry : map) {
        tag_field f;
        f.key = utf8(entry.first);
        for (const TagLib::String &v : entry.second) f.values.push_back(utf8(v));
        if (!f.values.empty()) tags.fields.push_back(std::move(f));
    }
}

// The first `n` bytes of the file (fewer when it is shorter).
std::string file_head(const std::string &path, size_t n) {
    std::string head(n, '\0');
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return std::string();
    head.resize(std::fread(head.data(), 1, n, f));
    std::fclose(f);
    return head;
}

// An ID3v2 tag at the start that TagLib found nothing in, although its body is not all padding:
// a damaged header or damaged frames.
bool id3v2_unreadable(const std::string &path, TagLib::MPEG::File &file) {
    // A file that cannot be opened gives an empty head and so counts as having no ID3v2 tag here.
    if (file_head(path, 3) != "ID3") return false;
    if (!file.hasID3v2Tag()) return true;
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
    if (!tag->frameList().isEmpty()) return false;
    const unsigned size = tag->header()->tagSize();
    if (size == 0) return true;
    // tagSize leaves out the 10 bytes of the header, so the body runs from offset 10 to 10 + size.
    // A body shorter than declared, or one with any non-zero byte, counts as unreadable; zeros
    // alone are padding.
    const std::string body = file_head(path, 10 + size);
    return body.size() < 10 + size || body.find_first_not_of('\0', 10) != std::string::npos;
}

// `magic` has to end within the 16 bytes read: "ftyp" at 4 needs 8 of them. A shorter file answers
// false and is not compared with the zeros left in the buffer.
bool starts_with(const std::string &path, const char *magic, size_t at) {
    char head[16] = {};
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    const size_t len = std::strlen(magic);
    return n >= at + len && std::memcmp(head + at, magic, len) == 0;
}

bool read_mp4(const std::string &path, source_tags &tags, std::string &problem) {
    // The false leaves the audio properties unread, as only the tags are wanted.
    TagLib::MP4::File file(path.c_str(), false);
    if (!file.isValid()) {
        problem = "its MP4 metadata cannot be read";
        return false;
    }
    TagLib::MP4::Tag *tag = file.tag();
    if (!tag) return true;
    const TagLib::PropertyMap properties = tag->properties();
    take_properties(properties, tags);
    // iTunes freeform entries ("----:com.apple.iTunes:NAME") that TagLib has no property name
    // for: by the name they carry.
    for (const TagLib::String &key : properties.unsupportedData()) {
        if (!key.startsWith("----:")) continue;
        // The name follows the last colon: "----:com.apple.iTunes:MY FIELD" gives "MY FIELD". The
        // freeform mark makes write_mp3_tags give the field a user text frame of its own.
        const int colon = key.rfind(":");
        tag_field f;
        f.key = utf8(key.substr(unsigned(colon + 1)));
        f.freeform = true;
        for (const TagLib::String &v : tag->item(key).toStringList()) f.values.push_back(utf8(v));
        if (!f.key.empty() && !f.values.empty()) tags.fields.push_back(std::move(f));
    }
    if (tag->contains("covr")) {
        for (const TagLib::MP4::CoverArt &art : tag->item("covr").toCoverArtList()) {
            tag_picture p;
            p.data = bytes_of(art.data());
            switch (art.format()) {
            case TagLib::MP4::CoverArt::PNG:
                p.mime = "image/png";
                break;
            case TagLib::MP4::CoverArt::GIF:
                p.mime = "image/gif";
                break;
            case TagLib::MP4::CoverArt::BMP:
                p.mime = "image/bmp";
                break;
            case TagLib::MP4::CoverArt::JPEG:
                p.mime = "image/jpeg";
                break;
            default:
                // The tag names none of the formats above, so the image's own bytes decide.
                p.mime = mime_of(p.data);
                break;
            }
            tags.pictures.push_back(std::move(p));
        }
    }
    return true;
}

// The bytes at `offset` (fewer at the end of the file).
std::string file_bytes(std::FILE *f, uint64_t offset, size_t n) {
    std::string bytes(n, '\0');
    if (::fseeko(f, off_t(offset), SEEK_SET) != 0) return std::string();
    bytes.resize(std::fread(bytes.data(), 1, n, f));
    return bytes;
}

uint32_t little32(const std::string &s, size_t at) {
    // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended over the higher
    // ones. The bytes 20 01 00 00 (hex) give 0x120 = 288. The caller makes sure that four bytes
    // are there.
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

// The tags of a long ADTS or ADIF file without reading its audio: the ID3v2 tag at its start,
// the APE and ID3v1 tags at its end, put together as a small file that TagLib reads as it would
// the whole (TagLib itself searches the whole file for an ID3v2 tag when none starts it, as it
// finds no MPEG audio frame to stop at). Small files are read as they are.
constexpr uint64_t WHOLE_FILE_BYTES = 1 << 20;

bool tag_regions(const std::string &path, std::string &bytes) {
    struct stat st;
    // False tells the caller to let TagLib read the file itself. Beyond this line the size exceeds
    // 1 MiB, so subtracting 128 and 32 below cannot go under zero.
    if (::stat(path.c_str(), &st) != 0 || uint64_t(st.st_size) <= WHOLE_FILE_BYTES) return false;
    const uint64_t size = uint64_t(st.st_size);
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const std::string head = file_bytes(f, 0, 10);
    uint64_t head_size = 0;
    if (head.size() == 10 && head.compare(0, 3, "ID3") == 0) {
        const auto b = [&head](int i) { return uint64_t(uint8_t(head[size_t(i)])); };
        // ID3v2 stores its size as four bytes of 7 bits each: 00 00 02 01 is 2 * 128 + 1 = 257.
        // With the header the tag takes 267 bytes, or 277 when flag 0x10 announces a footer.
        head_size = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)) + ((b(5) & 0x10) ? 10 : 0);
    }
    uint64_t end = size;
    std::string id3v1;
    // ID3v1 is looked for first because it fills the very last 128 bytes. An APE tag ends where it
    // begins, so `end` moves back before the footer is sought.
    const std::string last = file_bytes(f, size - 128, 128);
    if (last.size() == 128 && last.compare(0, 3, "TAG") == 0) {
        id3v1 = last;
        end -= 128;
    }
    std::string ape;
    const std::string footer = file_bytes(f, end - 32, 32);
    if (footer.size() == 32 && footer.compare(0, 8, "APETAGEX") == 0) {
        // The size counts the items and the footer; a header of 32 bytes may stand before them.
        uint64_t tag = little32(footer, 12) + ((little32(footer, 20) & 0x80000000u) ? 32 : 0);
        // A size larger than everything before `end` cannot be right; the APE tag is then left
        // out.
        if (tag <= end) ape = file_bytes(f, end - tag, size_t(tag));
    }
    // When the declared ID3v2 size reaches the tags at the end or beyond the file, the pieces
    // would overlap, so the caller is sent back to the whole file.
    if (head_size >= size - id3v1.size() - ape.size()) {
        std::fclose(f);
        return false;
    }
    // The pieces keep their order in the file, so TagLib finds each tag at the end where it
    // expects it.
    bytes = file_bytes(f, 0, size_t(head_size)) + ape + id3v1;
    std::fclose(f);
    return true;
}

// ID3v2 at the start, APE and ID3v1 at the end: the tags an ADTS or ADIF file carries.
bool read_stream_tags(const std::string &path, source_tags &tags, std::string &problem) {
    std::string regions;
    const bool cut = tag_regions(path, regions);
    // A long file without tags yields no bytes, which is a success with nothing to add.
    if (cut && regions.empty()) return true;
    // TagLib does not own a stream it is given, so this one is declared before the file that reads
    // from it and outlives it. When the file is opened by path, it stays unused.
    TagLib::ByteVectorStream stream(TagLib::ByteVector(regions.data(), unsigned(regions.size())));
    const std::unique_ptr<TagLib::MPEG::File> opened(
        cut ? new TagLib::MPEG::File(&stream, TagLib::ID3v2::FrameFactory::instance(), false)
            : new TagLib::MPEG::File(path.c_str(), false));
    TagLib::MPEG::File &file = *opened;
    if (!file.isOpen()) {
        problem = "its tags cannot be read";
        return false;
    }
    // The problem is noted but reading goes on, so fields from the other tags still arrive. The
    // function then answers false with `tags` filled as far as possible.
    if (id3v2_unreadable(path, file)) problem = "its ID3v2 tag cannot be read";
    take_properties(file.properties(), tags);
    if (file.hasID3v2Tag()) {
        for (TagLib::ID3v2::Frame *frame : file.ID3v2Tag()->frameListMap()["APIC"]) {
            // TagLib can hold a frame it did not parse as another class under the same ID, so the
            // type is checked before use.
            auto *apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame);
            if (!apic) continue;
            tag_picture p;
            p.data = bytes_of(apic->picture());
            p.mime = utf8(apic->mimeType());
            // A type such as "JPG" has no slash and is no MIME type; the image's bytes decide
            // instead.
            if (p.mime.empty() || p.mime.find('/') == std::string::npos) p.mime = mime_of(p.data);
            p.description = utf8(apic->description());
            p.type = int(apic->type());
            tags.pictures.push_back(std::move(p));
        }
    }
    // The APE cover is a fallback, used only when no ID3v2 picture was found.
    if (tags.pictures.empty() && file.hasAPETag()) {
        // An APE cover item holds a file name, a zero byte and the image.
        const auto &items = file.APETag()->itemListMap();
        const auto it = items.find("COVER ART (FRONT)");
        if (it != items.end() && it->second.type() == TagLib::APE::Item::Binary) {
            const std::string raw = bytes_of(it->second.binaryData());
            const size_t zero = raw.find('\0');
            tag_picture p;
            // "cover.jpg", a zero byte and the image leave just the image. Without a zero the
            // whole value is taken for the image, and an empty result is dropped below.
            p.data = zero == std::string::npos ? raw : raw.substr(zero + 1);
            p.mime = mime_of(p.data);
            if (!p.data.empty()) tags.pictures.push_back(std::move(p));
        }
    }
    return problem.empty();
}

// A TXXX frame, which its tag owns once added.
TagLib::ID3v2::UserTextIdentificationFrame *user_text_frame(const TagLib::String &name,
                                                            const TagLib::StringList &values) {
    // UTF-16, because ID3v2.3 has no UTF-8 text encoding.
    auto *frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF16);
    frame->setDescription(name);
    frame->setText(values);
    return frame;
}

const char *picture_kind(int type) {
    // The numbers are ID3v2's picture types; those not told apart here are simply called
    // "picture".
    switch (type) {
    case 3:
        return "front cover";
    case 4:
        return "back cover";
    case 0:
        return "picture";
    default:
        return "picture";
    }
}

} // namespace

bool read_tags(const std::string &path, source_tags &tags, std::string &problem) {
    // Both results are reset first, so nothing from an earlier file remains when a record is
    // reused.
    tags = source_tags{};
    problem.clear();
    // An MP4 file starts with a box whose type follows its 4-byte length, hence offset 4. Anything
    // else goes to the stream reader.
    if (starts_with(path, "ftyp", 4)) return read_mp4(path, tags, problem);
    return read_stream_tags(path, tags, problem);
}

std::vector<std::pair<std::string, std::string>> tag_lines(const source_tags &tags) {
    static const std::pair<const char *, const char *> names[] = {
        {"TITLE", "title"},       {"ARTIST", "artist"},        {"ALBUMARTIST", "album artist"},
        {"ALBUM", "album"},       {"TRACKNUMBER", "track"},    {"DISCNUMBER", "disc"},
        {"DATE", "year"},         {"GENRE", "genre"},          {"COMMENT", "comment"},
        {"COMPOSER", "composer"}, {"ENCODEDBY", "encoded by"}, {"ENCODING", "encoder"},
    };
    std::vector<std::pair<std::string, std::string>> lines;
    auto add = [&lines](const std::string &name, const tag_field &f) {
        std::string value;
        // Several values of one field share a line, as in "Rock; Pop", while two fields with the
        // same key get a line each.
        for (const std::string &v : f.values) value += (value.empty() ? "" : "; ") + v;
        lines.emplace_back(name, value);
    };
    // The table is the outer loop, so known fields come in its order, however the tags order them.
    // The next loop adds the others under their own keys.
    for (const auto &n : names)
        for (const tag_field &f : tags.fields)
            if (f.key == n.first) add(n.second, f);
    for (const tag_field &f : tags.fields) {
        bool known = false;
        for (const auto &n : names) known = known || f.key == n.first;
        if (!known) add(f.key, f);
    }
    for (const tag_picture &p : tags.pictures)
        lines.emplace_back("cover", std::string(picture_kind(p.type)) + ", " + p.mime + ", " +
                                        std::to_string(p.data.size()) + " bytes");
    return lines;
}

bool write_mp3_tags(const std::string &path, const source_tags &tags, std::string &problem) {
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isOpen() || file.readOnly()) {
        problem = "cannot open " + path + " to write its tags";
        return false;
    }
    // The true creates the tag when the MP3 has none yet.
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
    TagLib::PropertyMap map;
    std::vector<const tag_field *> freeform;
    for (const tag_field &f : tags.fields) {
        // The source's encoder is not the MP3's.
        if (f.key == "ENCODING" || f.key == "ENCODEDBY") continue;
        if (f.freeform) {
            freeform.push_back(&f);
            continue;
        }
        TagLib::StringList values;
        for (const std::string &v : f.values) values.append(from_utf8(v));
        // Fields that share a key are merged, as insert appends to the values already there.
        map.insert(from_utf8(f.key), values);
    }
    // This has to come before the addFrame calls: setProperties removes text frames that the map
    // does not hold, and the freeform ones would go with them.
    tag->setProperties(map);
    for (const tag_field *f : freeform) {
        TagLib::StringList values;
        for (const std::string &v : f->values) values.append(from_utf8(v));
        tag->addFrame(user_text_frame(from_utf8(f->key), values));
    }
    for (const tag_picture &p : tags.pictures) {
        auto *apic = new TagLib::ID3v2::AttachedPictureFrame;
        apic->setTextEncoding(TagLib::String::UTF16);
        apic->setMimeType(from_utf8(p.mime));
        apic->setDescription(from_utf8(p.description));
        apic->setType(TagLib::ID3v2::AttachedPictureFrame::Type(p.type));
        apic->setPicture(TagLib::ByteVector(p.data.data(), unsigned(p.data.size())));
        tag->addFrame(apic); // the tag owns it
    }
    auto save = [&file] {
        // Leaves ID3v2.3 as the only kind of tag in the file; DoNotDuplicate keeps TagLib from
        // copying values between ID3v1 and ID3v2.
        return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                         TagLib::File::DoNotDuplicate);
    };
    if (!save()) {
        problem = "cannot write the tags into " + path;
        return false;
    }
    // Fields whose frames exist only in ID3v2.4 (TMOO for MOOD, say) are left out of a v2.3
    // tag: they go in as user text frames under their own names instead.
    TagLib::MPEG::File saved(path.c_str(), false);
    // The check needs a freshly opened file: only what is read back from disk shows which fields
    // survived the conversion to v2.3.
    const TagLib::PropertyMap kept =
        saved.hasID3v2Tag() ? saved.ID3v2Tag()->properties() : TagLib::PropertyMap();
    bool added = false;
    for (const auto &entry : map) {
        if (kept.contains(entry.first)) continue;
        saved.ID3v2Tag(true)->addFrame(user_text_frame(entry.first, entry.second));
        added = true;
    }
    // The second write happens only when a field was missing; otherwise the first save stands.
    if (added && !saved.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                             TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate)) {
        problem = "cannot write the tags into " + path;
        return false;
    }
    return true;
}
