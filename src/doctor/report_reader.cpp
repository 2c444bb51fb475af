// Reads a check report back from a pack command's standard output.
#include "doctor/check_report.hpp"

namespace zorv {

Result<DoctorReport, std::string> parse_doctor_report(std::string_view) {
    return fail(std::string("report reading is not built yet"));
}

}  // namespace zorv
