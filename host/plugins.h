// The two plug-ins as the host application loads them: by path, exports looked up by name.
#pragma once

#include <string>

#include "common/plugin_protocol.h"
#include "common/stream_report.h"

struct platform_library;

struct input_plugin {
    platform_library *library = nullptr;
    ht_plugin_message_fn message = nullptr;
    ht_in_open_fn open = nullptr;
    ht_in_close_fn close = nullptr;
    ht_in_seek_fn seek = nullptr;
    ht_in_get_wave_image_fn get_wave_image = nullptr;
    ht_in_access_title_fn access_title = nullptr;
    ht_in_get_report_fn get_report = nullptr; // optional: a plug-in without it still works
};

struct output_plugin {
    platform_library *library = nullptr;
    ht_plugin_message_fn message = nullptr;
    ht_out_open_fn open = nullptr;
    ht_out_write_fn write = nullptr;
    ht_out_write_check_fn write_check = nullptr;
    ht_out_get_postion_fn get_position = nullptr;
    ht_out_close_fn close = nullptr;
    ht_out_pause_fn pause = nullptr;
};

// Load from `folder` (ending in a separator); on failure `error` says why.
bool load_input_plugin(input_plugin &p, const std::string &folder, std::string &error);
bool load_output_plugin(output_plugin &p, const std::string &folder, std::string &error);
void unload_input_plugin(input_plugin &p);
// The plug-in's report on the open (or last refused) stream; false, with *report cleared, when
// the plug-in has no report.
bool input_report(const input_plugin &p, in_stream_report &report);
// The open stream's wave-format record (message 4369) as the host application reads it, its
// file name unset.
wave_info input_wave_format(const input_plugin &p);
// The open stream's length in seconds: from the report's samples when it has them, else the
// record's whole seconds.
double input_length_seconds(const input_plugin &p, const wave_info &w);
void unload_output_plugin(output_plugin &p);

// The platform's file names of the plug-ins.
std::string input_plugin_file();
std::string output_plugin_file();

// The folder the plug-ins are loaded from by default: the executable's folder itself when they
// stand there, ../lib/aacplug beside it when installed, or else ../lib (the build tree).
std::string default_plugin_folder();
