#pragma once
// The package subcommands: init, package-add, package-install and
// package-publish. Each returns for status 0 or ends the process with its
// own status after printing why.
#include "main/commands.hpp"

namespace zorv {

void run_init(const cmd::Init& options);
void run_package_add(const cmd::PackageAdd& options);
void run_package_install(const cmd::PackageInstall& options);
void run_package_publish(const cmd::PackagePublish& options);

}  // namespace zorv
