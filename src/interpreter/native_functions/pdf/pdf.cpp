// The PDF family's front, the pdf library's entry: pdf_render_html and
// pdf_render_html_to_file. It runs the stages in a fixed order (arguments,
// options, assets, raw HTML, normalization, rendering, destination,
// publishing) and stops at the first failure, so nothing is written unless
// every earlier stage passed.
#include "interpreter/native_functions/pdf/records.hpp"
#include "lazy_libraries/pdf_library.hpp"
#include "files/private_publish.hpp"

namespace zorv {
namespace {

using Clock = std::chrono::steady_clock;

// POSIX reading: repeated and trailing slashes and single-dot components
// do not count; the last remaining component must be a file name.
Result<std::string, std::string> validate_pdf_destination(const Value& value) {
    if (!value.is(ValueTag::Str)) return fail(std::string("pdf destination must be a string path"));
    const std::string& path = value.text();
    // Holds the last component that counts. "/tmp//a/./" leaves "a" and passes, while "/" and "/."
    // leave nothing and "/a/.." leaves "..", so these three are refused.
    std::string_view last;
    std::string_view rest = path;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view component = rest.substr(0, slash);
        if (!component.empty() && component != ".") last = component;
        // Without another slash the component was all of `rest`, and the empty view ends the loop.
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
    if (path.empty() || path.front() != '/' || last.empty() || last == "..") {
        return fail(std::string("pdf destination must be an absolute file path"));
    }
    // Returned as the caller wrote it; the extra slashes and dots were skipped for the check but
    // not removed.
    return path;
}

Result<PdfRenderJob, std::string> prepare_render_job(std::span<const Value> args) {
    // Arguments are HTML, options, assets and, for the file variant, the destination. They are
    // indexed without a check here because call_native has already compared the count.
    if (!args[0].is(ValueTag::Str)) return fail(std::string("pdf HTML input must be a string"));
    auto entries = read_dictionary_argument(args[1], "pdf options");
    if (!entries) return fail(std::move(entries).error());
    auto options = read_pdf_render_options(*entries);
    if (!options) return fail(std::move(options).error());
    auto assets = collect_pdf_assets(args[2]);
    if (!assets) return fail(std::move(assets).error());
    const std::string& html = args[0].text();
    if (auto raw = check_pdf_raw_html(html); !raw) return fail(std::move(raw).error());
    // The normalizer gets the names of the supplied images, not their bytes. The names are copied,
    // so moving the image map into the job afterwards does not affect them.
    std::set<std::string> image_names;
    for (const auto& entry : assets->images) image_names.insert(entry.first);
    auto normalized = normalize_pdf_html(html, image_names);
    if (!normalized) return fail(std::move(normalized).error());
    PdfRenderJob job;
    job.html = std::move(*normalized);
    job.options = std::move(*options);
    job.images = std::move(assets->images);
    job.fonts = std::move(assets->fonts);
    return job;
}

Result<Value, std::string> render_pdf(std::span<const Value> args, bool to_file) {
    auto job = prepare_render_job(args);
    if (!job) return fail(std::move(job).error());
    // Has to come before the job is moved into the renderer. The hash covers the normalized HTML,
    // not the text the caller passed.
    std::string input_sha256 = sha256_hex(job->html);
    // Started after the preparation, so the reported time covers rendering and, for the file
    // variant, publishing as well.
    Clock::time_point started = Clock::now();
    auto output = run_pdf_renderer_thread(std::move(*job));
    if (!output) return fail(std::move(output).error());
    if (!to_file) return build_pdf_result_record(std::move(*output), input_sha256, Clock::now() - started, true);
    // Checked after rendering, so when both the document and the path are bad, the caller sees the
    // document's error.
    auto destination = validate_pdf_destination(args[3]);
    if (!destination) return fail(std::move(destination).error());
    // Needs the bytes still in `output`, so it must stay ahead of the record, which moves the
    // output away.
    if (auto published = publish_private_pdf(*destination, output->pdf); !published) {
        return fail(std::move(published).error());
    }
    Value record = build_pdf_result_record(std::move(*output), input_sha256, Clock::now() - started, false);
    dict_insert(record.mut_dict(), "path", value_string_from_str(*destination));
    return record;
}

}  // namespace

// Flattens both kinds of dictionary into one list of copies in their own order. Since the values
// are clones, collect_asset_group can move bytes out of them without touching the caller's
// dictionary.
Result<std::vector<std::pair<std::string, Value>>, std::string> read_dictionary_argument(const Value& value,
                                                                                          std::string_view label) {
    std::vector<std::pair<std::string, Value>> entries;
    if (value.is(ValueTag::Dict)) {
        for (const auto& entry : value.dict().entries()) entries.emplace_back(entry.key->text, entry.value.clone());
        return entries;
    }
    if (value.is(ValueTag::FixedDict)) {
        const auto& fixed = value.payload<FixedDictObject>();
        // Keys and values of a fixed dictionary are kept apart and matched by index.
        for (size_t i = 0; i < fixed.entry_count(); ++i) {
            entries.emplace_back(fixed.keys->keys[i]->text, fixed.values[i].clone());
        }
        return entries;
    }
    return fail(std::string(label) + " must be a dictionary");
}

namespace {

NativeOutcome call_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    bool to_file = name == "pdf_render_html_to_file";
    // The later stages rely on this count: args[3] is read just for the file variant, which has
    // four arguments.
    size_t count = to_file ? 4 : 3;
    if (args.size() != count) {
        return native_failure(std::string(name) + " expects " + std::to_string(count) + " arguments");
    }
    auto result = render_pdf(args, to_file);
    if (!result) return native_failure(std::move(result).error());
    return std::move(result).value();
}

const PdfLibrary kPdfLibrary{call_native};

}  // namespace
}  // namespace zorv

// C linkage keeps the name plain, so the loader can refer to it without C++ name mangling. The
// table has static lifetime, so the returned address stays valid while the library is loaded.
extern "C" const void* zorv_lazy_pdf() { return &zorv::kPdfLibrary; }
