// load_image decodes a picture file into an Image value; gif_to_webp hands
// a GIF to the external gif2webp converter and waits for it under the
// command runner's deadline.
#include "interpreter/native_functions/filesystem/images.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "files/confined_path.hpp"
#include "images/image_codec.hpp"
#include "interpreter/image_methods.hpp"
#include "process/runner.hpp"
#include "main/test_output_normalization.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

using Args = std::span<const Value>;

// Decodes first and settles the format name afterwards, so a file that cannot be decoded fails
// before any value is built.
NativeOutcome load_image(Args args) {
    if (args.size() != 1 || !args[0].is(ValueTag::Str)) {
        return native_failure("load_image requires a string path argument");
    }
    std::string_view path = args[0].text();
    Result<PixelBuffer, std::string> decoded = load_image_file(path);
    if (!decoded) return native_failure("Cannot load image '" + std::string(path) + "': " + decoded.error());
    // The format name is derived from the path, not from the decoded pixels, so a renamed file
    // reports its new extension.
    std::string format = image_extension(path);
    // A path without an extension, or with one that is not valid UTF-8, still yields an image, but
    // with a format name fit for a string value.
    if (format.empty() || !is_valid_utf8(format)) format = "unknown";
    return new_image_value(std::move(format), std::move(*decoded));
}

// An Int as it is; a Float truncated toward zero, NaN as 0, saturating.
std::optional<int64_t> whole_number(const Value& v) {
    if (v.is(ValueTag::Int)) return v.as_int();
    if (!v.is(ValueTag::Float)) return std::nullopt;
    double f = v.as_float();
    // The tests for NaN and for both ends must precede the cast, since converting a double outside
    // the int64_t range is undefined behaviour in C++.
    if (std::isnan(f)) return 0;
    // This literal rounds to 2^63 as a double, one past INT64_MAX, so every double below it fits
    // after truncation.
    if (f >= 9223372036854775807.0) return INT64_MAX;
    if (f <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(f);
}

// The values used when the optional arguments are absent; read_settings overwrites only those that
// the call supplies.
struct WebpSettings {
    int64_t quality = 85;
    int64_t method = 4;
    bool lossless = false;
};

// The optional arguments in the checking order of the converter call.
std::optional<std::string> read_settings(Args args, WebpSettings& settings) {
    // The arguments are positional: quality is the third, method the fourth, lossless the fifth,
    // so a method cannot be given without a quality.
    if (args.size() >= 3) {
        std::optional<int64_t> quality = whole_number(args[2]);
        if (!quality) return "gif_to_webp quality must be numeric (0-100)";
        settings.quality = *quality;
    }
    if (args.size() >= 4) {
        std::optional<int64_t> method = whole_number(args[3]);
        if (!method) return "gif_to_webp method must be numeric (0-6)";
        settings.method = *method;
    }
    if (args.size() == 5) {
        if (!args[4].is(ValueTag::Bool)) return "gif_to_webp lossless flag must be bool";
        settings.lossless = args[4].as_bool();
    }
    // Ranges are tested last, after all kinds, so a non-bool lossless flag is reported ahead of a
    // quality of 200. The tests see truncated numbers: 100.9 has become 100 and passes.
    if (settings.quality < 0 || settings.quality > 100) return "gif_to_webp quality must be in range 0-100";
    if (settings.method < 0 || settings.method > 6) return "gif_to_webp method must be in range 0-6";
    return std::nullopt;
}

// The converter's answer turned into the native's.
NativeOutcome converter_answer(const ProcessRunOutcome& run, const ProcessOptions& options) {
    // A timeout and a cancellation are told apart before success and stderr are looked at, so a
    // stopped run is not reported as an ordinary converter failure.
    if (run.timed_out) return native_failure("gif_to_webp timed out after " + std::to_string(options.timeout_ms) + "ms");
    if (run.cancelled) return native_failure("gif_to_webp cancelled");
    if (run.success) return Value::from_bool(true);
    // Stderr is raw process output, so it is made displayable and trimmed before it joins the
    // message; output of whitespace alone then counts as empty.
    std::string stderr_text(trim_unicode_whitespace(display_path(run.stderr_bytes)));
    // Comes before the empty test so that the truncation note appears even when the kept part
    // trims down to nothing.
    if (run.stderr_truncated) {
        return native_failure("gif_to_webp failed: " + stderr_text + " [stderr truncated at " +
                              std::to_string(options.max_output_bytes) + " bytes]");
    }
    if (!stderr_text.empty()) return native_failure("gif_to_webp failed: " + stderr_text);
    return native_failure("gif_to_webp failed with unknown error");
}

// Validates everything, confirms that the input exists, builds the command line and waits for the
// converter. No process is started for a call that fails one of these checks.
NativeOutcome gif_to_webp(Args args) {
    if (args.size() < 2 || args.size() > 5) {
        return native_failure(
            "gif_to_webp requires 2 to 5 arguments: input_path, output_path, [quality(0-100)], [method(0-6)], "
            "[lossless(bool)]");
    }
    if (!args[0].is(ValueTag::Str)) return native_failure("gif_to_webp requires a string input_path argument");
    if (!args[1].is(ValueTag::Str)) return native_failure("gif_to_webp requires a string output_path argument");
    WebpSettings settings;
    if (std::optional<std::string> bad = read_settings(args, settings)) return native_failure(std::move(*bad));
    std::string input(args[0].text()), output(args[1].text());
    struct stat status {};
    // Looked up before the launch so that a missing input gets its own message instead of the
    // converter's stderr.
    if (::stat(input.c_str(), &status) != 0) return native_failure("gif_to_webp input file does not exist: " + input);
    std::vector<std::string> arguments{"-o", output, "-q", std::to_string(settings.quality),
                                       "-m", std::to_string(settings.method), "-mt"};
    // gif2webp compresses losslessly by default, so it is the lossy mode that needs a switch, and
    // lossless=true simply leaves it out.
    if (!settings.lossless) arguments.emplace_back("-lossy");
    // Ends the options, so an input path that begins with a dash is taken as a file name.
    arguments.emplace_back("--");
    arguments.push_back(input);
    // Left at its defaults. The same object goes to converter_answer, so the timeout and the
    // output limit quoted there are the ones the run was given.
    ProcessOptions options;
    PreparedCommand command{"gif2webp", std::move(arguments), true};
    auto run = run_command_with_timeout(command, options, std::nullopt, "gif2webp");
    if (!run) {
        const ProcessRunFailure& failed = run.error();
        // ENOENT at launch is reported as a missing tool; the input path has already been looked
        // up above.
        if (failed.spawn_error == ENOENT) {
            return native_failure("gif_to_webp requires the 'gif2webp' CLI tool to be installed and available in PATH");
        }
        // A spawn_error of 0 means there is no system error to translate, so the runner's own
        // message is used.
        return native_failure("gif_to_webp command failed: " +
                              (failed.spawn_error != 0 ? os_error_text(failed.spawn_error) : failed.message));
    }
    // Reaching this point means the runner produced an outcome, not that the conversion worked;
    // converter_answer decides that.
    return converter_answer(*run, options);
}

}  // namespace

// Claims two names and declines the rest, so the family can go on to its final decline.
NativeOutcome call_filesystem_images_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    if (name == "load_image") return load_image(args);
    if (name == "gif_to_webp") return gif_to_webp(args);
    return native_not_handled();
}

}  // namespace zorv
