// The reserved-names configuration: what each classifier reserves, how
// names are compared, and which configuration texts fail to load.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "builtins/reserved_names.hpp"

namespace zorv {
namespace {

using Category = std::optional<ReservedNameCategory>;

TEST(ReservedNames, BuiltinConfigurationLoads) {
    const ReservedNamesConfig& config = reserved_names();
    // The sizes are fixed on purpose by these checks: adding or removing an entry in the built-in
    // configuration means changing the matching number here.
    EXPECT_EQ(config.core_commands.size(), 42u);
    EXPECT_EQ(config.workflow_families.size(), 17u);
    EXPECT_EQ(config.first_party_tools.size(), 39u);
    EXPECT_EQ(config.reserved_namespaces.size(), 14u);
    EXPECT_EQ(config.reserved_package_names.size(), 15u);
    EXPECT_EQ(config.reserved_profile_names.size(), 8u);
    EXPECT_EQ(config.blocked_aliases.size(), 28u);
    EXPECT_EQ(config.first_party_pack_ids.size(), 7u);
}

TEST(ReservedNames, ClassifiesNamespacesAndPackageNames) {
    struct Case {
        std::string name;
        Category as_namespace;
        Category as_package;
    };
    // Names are trimmed, also of Unicode blanks such as U+00A0 and U+3000, and compared without
    // regard to case. The fullwidth r is a different letter and does not match. Commands, workflow
    // families and blocked aliases are taken only as namespaces: "run" is free as a package name.
    // "zorv" is in both reserved lists, and the package classifier reports the package list, while
    // " Doctor " falls through to the namespace list.
    const Case cases[] = {
        {"", std::nullopt, std::nullopt},
        {" \t\u00a0", std::nullopt, std::nullopt},
        {" Doctor ", ReservedNameCategory::ReservedNamespace, ReservedNameCategory::ReservedNamespace},
        {"pack", ReservedNameCategory::CoreCommand, std::nullopt},
        {"package", ReservedNameCategory::WorkflowFamily, std::nullopt},
        {"workflows", ReservedNameCategory::BlockedAlias, std::nullopt},
        {"dev", ReservedNameCategory::BlockedAlias, std::nullopt},
        {"RUN", ReservedNameCategory::CoreCommand, std::nullopt},
        {"\u3000run\u2003", ReservedNameCategory::CoreCommand, std::nullopt},
        {"ecosystem", std::nullopt, std::nullopt},
        {"agents", std::nullopt, std::nullopt},
        {"zorv", ReservedNameCategory::ReservedNamespace, ReservedNameCategory::ReservedPackageName},
        {"spec", ReservedNameCategory::ReservedNamespace, ReservedNameCategory::ReservedPackageName},
        {"default", ReservedNameCategory::BlockedAlias, std::nullopt},
        {"quillbay", ReservedNameCategory::FirstPartyTool, ReservedNameCategory::FirstPartyTool},
        {"\xef\xbd\x92un", std::nullopt, std::nullopt},  // fullwidth r
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify_reserved_namespace(c.name), c.as_namespace) << c.name;
        EXPECT_EQ(classify_reserved_package_name(c.name), c.as_package) << c.name;
    }
}

TEST(ReservedNames, RefusalNamesTheNamespaceAsGiven) {
    // The message quotes the name untrimmed, leading space included, although the classifiers
    // ignore that space. The category appears under its configuration key.
    EXPECT_EQ(format_reserved_namespace_error(" Doctor", ReservedNameCategory::ReservedNamespace),
              "Namespace ' Doctor' is reserved by Zorv (category: reserved_namespaces).\n\nChoose a different "
              "namespace, or publish under a scoped Vantry package name when namespace support is available.");
}

TEST(ReservedNames, InvalidConfigurationsFailToLoad) {
    // The four lists that each text below needs besides core_commands. With these valid, a failure
    // comes from what the row puts in front. The other lists may be left out, as the first row
    // loads without them.
    const std::string required =
        "workflow_families = [\"doctor\"]\nfirst_party_tools = [\"kit\"]\nreserved_namespaces = [\"zorv\"]\n"
        "reserved_package_names = [\"zorv\"]\n";
    struct Case {
        std::string text;
        std::string error;  // empty: loads
    };
    // The rows also fix the order of the checks. " run " alone is an invalid slug, but after "run"
    // it is reported as a duplicate, so duplicates are looked for first and on trimmed names. An
    // entry of blanks counts as empty. A missing required list or an entry of the wrong type is
    // reported as a TOML failure, not as a validation failure.
    const Case cases[] = {
        {"core_commands = [\"run\"]\n" + required, ""},
        {required, "config/reserved_names.toml must be valid TOML: "},
        {"core_commands = [\"run\", 3]\n" + required, "config/reserved_names.toml must be valid TOML: "},
        {"core_commands = [\n" + required, "config/reserved_names.toml must be valid TOML: "},
        {"core_commands = []\n" + required,
         "config/reserved_names.toml failed validation: reserved names field 'core_commands' must not be empty"},
        {"core_commands = [\" \"]\n" + required,
         "config/reserved_names.toml failed validation: reserved names field 'core_commands' must not contain "
         "empty entries"},
        {"core_commands = [\"run\", \" run \"]\n" + required,
         "config/reserved_names.toml failed validation: reserved names field 'core_commands' contains duplicate "
         "entry ' run '"},
        {"core_commands = [\" run \"]\n" + required,
         "config/reserved_names.toml failed validation: reserved names field 'core_commands' contains invalid "
         "lowercase slug ' run '"},
        {"core_commands = [\"run\"]\nblocked_aliases = [\"Dev\"]\n" + required,
         "config/reserved_names.toml failed validation: reserved names field 'blocked_aliases' contains invalid "
         "lowercase slug 'Dev'"},
        {"core_commands = [\"a--b\"]\n" + required, "contains invalid lowercase slug 'a--b'"},
        {"core_commands = [\"-ab\"]\n" + required, "contains invalid lowercase slug '-ab'"},
    };
    for (const Case& c : cases) {
        auto loaded = load_reserved_names(c.text);
        // A row that loads must stop here, since the checks below expect an error.
        if (c.error.empty()) {
            EXPECT_TRUE(loaded) << loaded.error();
            continue;
        }
        ASSERT_FALSE(loaded) << c.text;
        // A search instead of an equality, because some rows give only part of the message: the
        // TOML rows leave out the detail after the colon, the last two the start.
        EXPECT_NE(loaded.error().find(c.error), std::string::npos) << loaded.error();
    }
}

}  // namespace
}  // namespace zorv
