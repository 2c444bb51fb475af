// Release records as the release host's API writes them, judged before any
// asset is trusted.
#include "upgrade/release_metadata.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <set>

#include "builtins/json.hpp"
#include "interpreter/value.hpp"
#include "main/exact_version.hpp"
#include "upgrade/release_download.hpp"

namespace zorv {

namespace {

// Turns the release host's JSON into a Release and judges whether that release and its assets may
// be used. fetch_release downloads the record, read_release_record parses it and looks for
// repeated fields, and read_release_value copies the fields out through RecordFields. Only then
// does fetch_release apply the acceptance rules and fill in the version. The caller passes that
// version and the asset list to find_official_asset to pick each file. Faults travel up as text,
// and the first one ends the work.
constexpr std::string_view kNotStable = "target is not a published stable vMAJOR.MINOR.PATCH release";

// A field of a record written as an object or as an array of values.
class RecordFields {
public:
    // Keeps a reference, so the record must outlive this object. The order gives each field its
    // index when the record is an array: for an asset, ["a", "u", 10] puts `size` at index 2.
    RecordFields(const Value& record, std::vector<std::string_view> order) : record_(record), order_(std::move(order)) {}

    // The member, or nothing when it is absent.
    const Value* get(std::string_view key) const {
        // Anything that is not a dict is read as an array here, so callers check is_record()
        // first.
        if (record_.is(ValueTag::Dict)) return record_.dict().find(key);
        const auto& items = record_.items();
        for (size_t i = 0; i < order_.size(); ++i) {
            // An array shorter than the order lacks its last fields, and they count as absent
            // rather than as a fault.
            if (order_[i] == key) return i < items.size() ? &items[i] : nullptr;
        }
        return nullptr;
    }
    bool is_record() const {
        if (record_.is(ValueTag::Dict)) return true;
        // Extra elements would have no field name, so a longer array is refused. A shorter one
        // passes, and the field readers then report what is missing.
        return record_.is(ValueTag::Array) && record_.items().size() <= order_.size();
    }

private:
    const Value& record_;
    std::vector<std::string_view> order_;
};

Result<std::string, std::string> text_field(const RecordFields& fields, std::string_view key) {
    const Value* value = fields.get(key);
    if (!value) return fail("missing field `" + std::string(key) + "`");
    // A JSON null is present but not a string, so it gives the type message, not the missing one.
    if (!value->is(ValueTag::Str)) return fail("invalid type for `" + std::string(key) + "`, expected a string");
    return value->text();
}

Result<bool, std::string> bool_field(const RecordFields& fields, std::string_view key) {
    const Value* value = fields.get(key);
    if (!value) return fail("missing field `" + std::string(key) + "`");
    if (!value->is(ValueTag::Bool)) return fail("invalid type for `" + std::string(key) + "`, expected a boolean");
    return value->as_bool();
}

Result<ReleaseAsset, std::string> read_asset(const Value& value) {
    RecordFields fields(value, {"name", "browser_download_url", "size"});
    if (!fields.is_record()) return fail(std::string("invalid type for an asset, expected a struct Asset"));
    ReleaseAsset asset;
    auto name = text_field(fields, "name");
    if (!name) return fail(std::move(name).error());
    auto url = text_field(fields, "browser_download_url");
    if (!url) return fail(std::move(url).error());
    const Value* size = fields.get("size");
    if (!size) return fail(std::string("missing field `size`"));
    // The sign is tested before the cast below, since -1 would turn into a huge unsigned size.
    if (!size->is(ValueTag::Int) || size->as_int() < 0) {
        return fail(std::string("invalid type for `size`, expected u64"));
    }
    asset.name = std::move(name).value();
    asset.url = std::move(url).value();
    asset.size = static_cast<uint64_t>(size->as_int());
    return asset;
}

// One malformed asset fails the whole record, even if the upgrade would never download that asset.
// An empty list passes here and is refused later by fetch_release.
Result<std::vector<ReleaseAsset>, std::string> read_assets(const RecordFields& fields) {
    const Value* value = fields.get("assets");
    if (!value) return fail(std::string("missing field `assets`"));
    if (!value->is(ValueTag::Array)) return fail(std::string("invalid type for `assets`, expected a sequence"));
    std::vector<ReleaseAsset> assets;
    for (const Value& item : value->items()) {
        auto asset = read_asset(item);
        if (!asset) return fail(std::move(asset).error());
        assets.push_back(std::move(asset).value());
    }
    return assets;
}

// Fields are checked in a fixed order, so a record with several faults reports the first in that
// order. Fields not asked for by name in an object are ignored.
Result<Release, std::string> read_release_value(const Value& value) {
    RecordFields fields(value, {"tag_name", "draft", "prerelease", "published_at", "assets"});
    if (!fields.is_record()) return fail(std::string("invalid type, expected a struct Release"));
    Release release;
    auto tag = text_field(fields, "tag_name");
    if (!tag) return fail(std::move(tag).error());
    auto draft = bool_field(fields, "draft");
    if (!draft) return fail(std::move(draft).error());
    auto prerelease = bool_field(fields, "prerelease");
    if (!prerelease) return fail(std::move(prerelease).error());
    // Absent and null both leave published_at empty, which fetch_release then refuses. In the
    // array form a null must still hold the place, or `assets` would be read from the wrong index.
    if (const Value* published = fields.get("published_at"); published && !published->is(ValueTag::Null)) {
        if (!published->is(ValueTag::Str)) return fail(std::string("invalid type for `published_at`, expected a string"));
        release.published_at = published->text();
    }
    auto assets = read_assets(fields);
    if (!assets) return fail(std::move(assets).error());
    release.tag_name = std::move(tag).value();
    release.draft = *draft;
    release.prerelease = *prerelease;
    release.assets = std::move(assets).value();
    return release;
}

// Record fields the value reader would let a later copy replace silently;
// the event reader sees each key as written.
class RepeatedFieldFinder : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::string> repeated;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Each object gets its own set, so two assets that both have a `name` are not taken for a
    // repeat.
    bool start_object(std::size_t) override {
        seen_.emplace_back();
        return true;
    }
    // Returning false stops the parse at the first repeat. With {"draft":true,"draft":false} the
    // second insert fails and `repeated` becomes "draft". Names are matched at every depth, so a
    // listed name repeated inside some other nested object is refused too.
    bool key(string_t& name) override {
        if (!is_record_field(name) || seen_.back().insert(name).second) return true;
        repeated = name;
        return false;
    }
    bool end_object() override {
        // Drops the finished object's keys, so that the keys after it are again checked against
        // the enclosing object.
        seen_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Joins the field names of the release and of its assets. A field newly read by
    // read_release_value or read_asset must be added here as well, or its repeats go unnoticed.
    static bool is_record_field(std::string_view name) {
        constexpr std::array<std::string_view, 8> fields{"tag_name", "draft", "prerelease", "published_at",
                                                         "assets", "name", "browser_download_url", "size"};
        return std::find(fields.begin(), fields.end(), name) != fields.end();
    }
    std::vector<std::set<std::string, std::less<>>> seen_;
};

std::optional<std::string> repeated_record_field(std::string_view text) {
    RepeatedFieldFinder finder;
    try {
        // The return value is not needed: a stop caused by a repeat shows in finder.repeated.
        nlohmann::json::sax_parse(text.begin(), text.end(), &finder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return finder.repeated;
}

}  // namespace

Result<std::string, std::string> parse_exact_version(std::string_view text) { return parse_exact_stable_version(text); }

Result<Release, std::string> read_release_record(std::string_view text) {
    auto parsed = parse_json_document(text);
    if (!parsed) return fail(std::move(parsed).error());
    // Runs after the full parse, so a syntax fault is reported ahead of a repeated field. It needs
    // the raw text, because the parsed value no longer shows repeats.
    if (auto repeated = repeated_record_field(text)) return fail("duplicate field `" + *repeated + "`");
    return read_release_value(*parsed);
}

Result<Release, std::string> fetch_release(const HttpClient& client, const std::optional<std::string>& version) {
    // Version "1.9.0" asks for "/tags/v1.9.0"; no version asks for "/latest".
    std::string url = releases_api_url() + (version ? "/tags/v" + *version : std::string("/latest"));
    auto bytes = download_release_bytes(client, url, kReleaseRecordLimit);
    if (!bytes) return fail(std::move(bytes).error());
    auto release = read_release_record(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!release) return fail("invalid release metadata: " + release.error());
    auto canonical = parse_exact_version(release->tag_name);
    if (!canonical) return fail(std::move(canonical).error());
    // The tag must equal "v" plus its canonical version, so a bare "1.9.0" is refused here even if
    // it parses. For published_at only its presence counts, not its content.
    if (release->draft || release->prerelease || !release->published_at || release->assets.empty() ||
        release->tag_name != "v" + *canonical) {
        return fail(std::string(kNotStable));
    }
    release->version = std::move(canonical).value();
    return release;
}

// A request that does not parse counts as different, so the caller refuses it instead of going on.
bool release_version_differs(std::string_view release_version, std::string_view requested) {
    auto canonical = parse_exact_version(requested);
    return !canonical || *canonical != release_version;
}

// "1.9.0" and "linux-x64" give "zorv-v1.9.0-linux-x64.tar.gz". The names are compared byte for
// byte in find_official_asset, so a change here must go along with the published asset names.
std::string release_archive_name(std::string_view version, std::string_view platform) {
    return "zorv-v" + std::string(version) + "-" + std::string(platform) + ".tar.gz";
}

Result<ReleaseAsset, std::string> find_official_asset(const std::vector<ReleaseAsset>& assets,
                                                      std::string_view version, std::string_view name,
                                                      uint64_t limit) {
    const ReleaseAsset* match = nullptr;
    // Counting instead of stopping at the first hit lets a duplicate name be refused, as it would
    // be unclear which one is meant.
    size_t matches = 0;
    for (const ReleaseAsset& asset : assets) {
        if (asset.name == name) {
            match = &asset;
            ++matches;
        }
    }
    // Also guards the pointer: past this line `match` is set.
    if (matches != 1) return fail("release must contain exactly one " + std::string(name) + " asset");
    // The expected address is built from our own base, version and name, and the record's URL must
    // equal it exactly.
    std::string official =
        release_download_url_base() + "/releases/download/v" + std::string(version) + "/" + std::string(name);
    // The size is the one the record states. Zero is refused, and the limit itself still passes:
    // with 4096, a size of 4096 is accepted and 4097 is not.
    if (match->url != official || match->size < 1 || match->size > limit) {
        return fail("invalid official asset URL or size: " + std::string(name));
    }
    return *match;
}

}  // namespace zorv
