// Adds to a test stream the tags ffmpeg cannot write there, with TagLib (built and run by
// scripts/make-tag-fixtures):
//   tag_fixture cover FILE IMAGE   a front cover in the stream's ID3v2 tag, its version kept
//   tag_fixture ape FILE IMAGE     the ID3v2 tag's text, and the cover, as an APE tag at the end
//   tag_fixture id3v1 FILE         an ID3v1 tag at the end: the ID3v2 tag's text, ISO-8859-1
//   tag_fixture freeform FILE KEY VALUE   an iTunes freeform entry in an MP4 file's metadata
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

namespace {

TagLib::ByteVector read_file(const char *path) {
    std::ifstream in(path, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(in)), {});
    return TagLib::ByteVector(s.data(), unsigned(s.size()));
}

} // namespace

int main(int argc, char **argv) {
    const std::string what = argc > 2 ? argv[1] : "";
    if (what == "freeform" && argc == 5) {
        TagLib::MP4::File f(argv[2]);
        f.tag()->setItem("----:com.apple.iTunes:" + TagLib::String(argv[3], TagLib::String::UTF8),
                         TagLib::StringList(TagLib::String(argv[4], TagLib::String::UTF8)));
        return f.save() ? 0 : 1;
    }
    TagLib::MPEG::File f(argv[2], false);
    if (!f.isOpen()) return 1;
    const int version = f.hasID3v2Tag() ? int(f.ID3v2Tag()->header()->majorVersion()) : 4;
    if (what == "cover" && argc == 4) {
        auto *apic = new TagLib::ID3v2::AttachedPictureFrame;
        apic->setMimeType("image/png");
        apic->setDescription("Cover");
        apic->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        apic->setPicture(read_file(argv[3]));
        f.ID3v2Tag(true)->addFrame(apic);
        return f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                      TagLib::ID3v2::Version(version))
                   ? 0
                   : 1;
    }
    TagLib::PropertyMap text = f.ID3v2Tag(true)->properties();
    if (what == "ape" && argc == 4) {
        TagLib::APE::Tag *ape = f.APETag(true);
        ape->setProperties(text);
        TagLib::ByteVector cover("cover.png");
        cover.append('\0');
        cover.append(read_file(argv[3]));
        ape->setData("COVER ART (FRONT)", cover);
    } else if (what == "id3v1") {
        // ID3v1 holds ISO-8859-1 text and a track number alone.
        text.replace("TITLE", TagLib::String("Tïtle v1", TagLib::String::UTF8));
        text.replace("ARTIST", TagLib::String("Ärtist v1", TagLib::String::UTF8));
        text.replace("TRACKNUMBER", TagLib::String("3"));
        f.ID3v1Tag(true)->setProperties(text);
    } else {
        std::cerr << "usage: see the comment at the top of tag_fixture.cpp\n";
        return 2;
    }
    f.strip(TagLib::MPEG::File::ID3v2);
    return f.save(what == "ape" ? TagLib::MPEG::File::APE : TagLib::MPEG::File::ID3v1,
                  TagLib::File::StripOthers)
               ? 0
               : 1;
}
