#include "interpreter/native_functions/vectors.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lazy_libraries/parallel_library.hpp"
#include "support/result.hpp"

// Built with -ffp-contract=off: every sum is taken term by term in index
// order, so a result never depends on the machine or the thread count.

namespace zorv {

namespace {

constexpr size_t kMaxVectorDimension = 100000;
constexpr size_t kMaxMatrixRows = 100000;
constexpr size_t kMaxMatrixCells = 5000000;
constexpr size_t kParallelScoringMinRows = 1024;

using Doubles = std::vector<double>;

// The largest magnitude m and the norm s of the vector scaled by 1/m; the
// Euclidean length is m * s without overflowing on the way.
struct ScaledNorm {
    double m = 0.0;
    double s = 0.0;
};

ScaledNorm scaled_norm(const double* x, size_t n) {
    double m = 0.0;
    for (size_t i = 0; i < n; ++i) m = std::max(m, std::fabs(x[i]));
    if (m == 0.0) return {};
    double sum = -0.0;
    for (size_t i = 0; i < n; ++i) {
        double scaled = x[i] / m;
        sum += scaled * scaled;
    }
    return {m, std::sqrt(sum)};
}

std::string prefix(std::string_view native) { return std::string(native) + "()"; }

Result<double, std::string> numeric_vector_element(std::string_view native, std::string_view parameter, size_t i,
                                                   const Value& value) {
    if (value.is(ValueTag::Int)) return static_cast<double>(value.as_int());
    std::string label = std::string(parameter) + "[" + std::to_string(i) + "]";
    if (!value.is(ValueTag::Float)) return fail(prefix(native) + " expects " + label + " to be a finite number");
    if (!std::isfinite(value.as_float())) return fail(prefix(native) + " expects " + label + " to be finite");
    return value.as_float();
}

// Appends the vector's doubles to `out`, so matrix rows share one buffer.
Status<std::string> append_numeric_vector(std::string_view native, std::string_view parameter, const Value& value,
                                          Doubles& out) {
    if (!value.is(ValueTag::Array)) {
        return fail(prefix(native) + " expects '" + std::string(parameter) + "' to be an array of finite numbers");
    }
    const auto& items = value.items();
    if (items.size() > kMaxVectorDimension) {
        return fail(prefix(native) + " '" + std::string(parameter) + "' exceeds vector dimension limit (100000)");
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const Value& item = items[i];
        if (item.is(ValueTag::Int)) {
            out.push_back(static_cast<double>(item.as_int()));
        } else if (item.is(ValueTag::Float) && std::isfinite(item.as_float())) {
            out.push_back(item.as_float());
        } else {
            auto refused = numeric_vector_element(native, parameter, i, item);
            return fail(std::move(refused).error());
        }
    }
    return Unit{};
}

Result<Doubles, std::string> numeric_vector_arg(std::string_view native, std::string_view parameter,
                                                const Value& value) {
    Doubles out;
    if (value.is(ValueTag::Array)) out.reserve(value.items().size());
    if (auto status = append_numeric_vector(native, parameter, value, out); !status) {
        return fail(std::move(status).error());
    }
    return out;
}

std::optional<Value> refused_count(std::string_view native, size_t expected, size_t got) {
    if (got == expected) return std::nullopt;
    return value_error(prefix(native) + " expects " + std::to_string(expected) +
                       (expected == 1 ? " argument, got " : " arguments, got ") + std::to_string(got));
}

Value finite_result(std::string_view native, double result) {
    if (!std::isfinite(result)) return value_error(prefix(native) + " result is not finite; reduce input magnitude");
    return Value::from_float(result);
}

std::string dimension_mismatch(std::string_view native, size_t left, size_t right) {
    return prefix(native) + " dimension mismatch: left has " + std::to_string(left) + " dimensions but right has " +
           std::to_string(right);
}

// Both operands of a two-vector native, converted and of equal length.
Result<std::pair<Doubles, Doubles>, std::string> vector_pair(std::string_view native, std::span<const Value> args) {
    auto a = numeric_vector_arg(native, "a", args[0]);
    if (!a) return fail(std::move(a).error());
    auto b = numeric_vector_arg(native, "b", args[1]);
    if (!b) return fail(std::move(b).error());
    if (a.value().size() != b.value().size()) {
        return fail(dimension_mismatch(native, a.value().size(), b.value().size()));
    }
    return std::make_pair(std::move(a).value(), std::move(b).value());
}

Value vec_dot(std::span<const Value> args) {
    if (auto refused = refused_count("vec_dot", 2, args.size())) return std::move(*refused);
    auto pair = vector_pair("vec_dot", args);
    if (!pair) return value_error(std::move(pair).error());
    const auto& [a, b] = pair.value();
    double sum = -0.0;
    for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return finite_result("vec_dot", sum);
}

Value vec_norm(std::span<const Value> args) {
    if (auto refused = refused_count("vec_norm", 1, args.size())) return std::move(*refused);
    auto a = numeric_vector_arg("vec_norm", "a", args[0]);
    if (!a) return value_error(std::move(a).error());
    ScaledNorm norm = scaled_norm(a.value().data(), a.value().size());
    return finite_result("vec_norm", norm.m * norm.s);
}

// The scaled dot product of two vectors whose scaled norms are known and
// non-zero, clamped against rounding past the unit interval.
double scaled_cosine(const double* a, ScaledNorm na, const double* b, ScaledNorm nb, size_t n) {
    double d = -0.0;
    for (size_t i = 0; i < n; ++i) d += (b[i] / nb.m) * (a[i] / na.m);
    return std::clamp(d / (na.s * nb.s), -1.0, 1.0);
}

Value vec_cosine(std::span<const Value> args) {
    if (auto refused = refused_count("vec_cosine", 2, args.size())) return std::move(*refused);
    auto pair = vector_pair("vec_cosine", args);
    if (!pair) return value_error(std::move(pair).error());
    const auto& [a, b] = pair.value();
    ScaledNorm na = scaled_norm(a.data(), a.size());
    ScaledNorm nb = scaled_norm(b.data(), b.size());
    if (na.m == 0.0 || nb.m == 0.0) return Value::from_float(0.0);
    return finite_result("vec_cosine", scaled_cosine(a.data(), na, b.data(), nb, a.size()));
}

Value vec_normalize(std::span<const Value> args) {
    if (auto refused = refused_count("vec_normalize", 1, args.size())) return std::move(*refused);
    auto a = numeric_vector_arg("vec_normalize", "a", args[0]);
    if (!a) return value_error(std::move(a).error());
    const Doubles& x = a.value();
    ScaledNorm norm = scaled_norm(x.data(), x.size());
    if (!std::isfinite(norm.m * norm.s)) {
        return value_error("vec_normalize() result is not finite; reduce input magnitude");
    }
    std::vector<Value> out;
    out.reserve(x.size());
    for (double xi : x) out.push_back(Value::from_float(norm.m == 0.0 ? 0.0 : (xi / norm.m) / norm.s));
    return value_array(std::move(out));
}

// Checks every row as a vector as long as the query. The rows are read
// again when scored, so the matrix is never copied whole: writing tens of
// megabytes of fresh memory cost more than the scoring itself.
Status<std::string> matrix_row_vectors(size_t query_length, const std::vector<Value>& rows) {
    Doubles scratch;
    scratch.reserve(query_length);
    for (size_t i = 0; i < rows.size(); ++i) {
        scratch.clear();
        std::string parameter = "matrix[" + std::to_string(i) + "]";
        if (auto status = append_numeric_vector("vec_top_k", parameter, rows[i], scratch); !status) {
            return fail(std::move(status).error());
        }
        if (scratch.size() != query_length) {
            return fail("vec_top_k() dimension mismatch: query has " + std::to_string(query_length) +
                        " dimensions but matrix row " + std::to_string(i) + " has " + std::to_string(scratch.size()));
        }
    }
    return Unit{};
}

// A checked row's doubles into `out`, which holds n. Bounded by n again so
// a row changed since the check can never write past the buffer.
void load_row(const Value& row, double* out, size_t n) {
    const auto& items = row.items();
    for (size_t j = 0; j < std::min(n, items.size()); ++j) {
        const Value& item = items[j];
        out[j] = item.is(ValueTag::Int) ? static_cast<double>(item.as_int()) : item.as_float();
    }
}

// `scaled_query` holds q_j / m_q, the same quotient for every row; each
// r_j / m_r is taken once and feeds both sums.
double row_score(double* row, const double* scaled_query, ScaledNorm nq, size_t n) {
    if (nq.m == 0.0) return 0.0;
    double m = 0.0;
    for (size_t j = 0; j < n; ++j) m = std::max(m, std::fabs(row[j]));
    if (m == 0.0) return 0.0;
    double squares = -0.0;
    double d = -0.0;
    for (size_t j = 0; j < n; ++j) {
        double scaled = row[j] / m;
        squares += scaled * scaled;
        d += scaled * scaled_query[j];
    }
    return std::clamp(d / (std::sqrt(squares) * nq.s), -1.0, 1.0);
}

// One score per row, in row order; big matrices are split across the
// data-parallel pool of the calling thread (its own arena inside a worker).
Doubles cosine_scores(const Doubles& query, const std::vector<Value>& rows) {
    size_t n = query.size();
    ScaledNorm nq = scaled_norm(query.data(), n);
    Doubles scaled_query(n);
    for (size_t j = 0; j < n; ++j) scaled_query[j] = nq.m == 0.0 ? 0.0 : query[j] / nq.m;
    Doubles scores(rows.size());
    auto score_range = [&](size_t begin, size_t end) {
        Doubles row(n);
        for (size_t i = begin; i < end; ++i) {
            load_row(rows[i], row.data(), n);
            scores[i] = row_score(row.data(), scaled_query.data(), nq, n);
        }
    };
    if (rows.size() < kParallelScoringMinRows) {
        score_range(0, rows.size());
    } else {
        parallel_for_ranges(nullptr, rows.size(), score_range);
    }
    return scores;
}

// IEEE total order as a signed integer key: +0.0 ranks above -0.0.
int64_t total_order_key(double score) {
    auto bits = std::bit_cast<int64_t>(score);
    return bits < 0 ? bits ^ INT64_MAX : bits;
}

struct ScoredRow {
    size_t index;
    double score;
    int64_t key;
};

Value top_k_entries(const std::vector<ScoredRow>& pairs, size_t n) {
    std::vector<Value> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        DictMap map;
        dict_insert(map, "index", Value::from_int(static_cast<int64_t>(pairs[i].index)));
        dict_insert(map, "score", Value::from_float(pairs[i].score));
        out.push_back(Value::new_dict(std::move(map)));
    }
    return value_array(std::move(out));
}

Value vec_top_k(std::span<const Value> args) {
    if (auto refused = refused_count("vec_top_k", 3, args.size())) return std::move(*refused);
    auto query = numeric_vector_arg("vec_top_k", "query", args[0]);
    if (!query) return value_error(std::move(query).error());
    if (!args[1].is(ValueTag::Array)) {
        return value_error("vec_top_k() expects 'matrix' to be an array of numeric arrays");
    }
    const auto& rows = args[1].items();
    if (rows.size() > kMaxMatrixRows) return value_error("vec_top_k() 'matrix' exceeds matrix row limit (100000)");
    size_t q = query.value().size();
    size_t cells_count = 0;
    if (q != 0 && (__builtin_mul_overflow(rows.size(), q, &cells_count) || cells_count > kMaxMatrixCells)) {
        return value_error("vec_top_k() 'matrix' exceeds matrix cell limit (5000000)");
    }
    if (auto checked = matrix_row_vectors(q, rows); !checked) return value_error(std::move(checked).error());
    if (!args[2].is(ValueTag::Int) || args[2].as_int() < 0) {
        return value_error("vec_top_k() expects 'k' to be a non-negative integer");
    }
    size_t n = std::min(static_cast<size_t>(args[2].as_int()), rows.size());
    if (n == 0) return value_array({});
    Doubles scores = cosine_scores(query.value(), rows);
    std::vector<ScoredRow> pairs;
    pairs.reserve(scores.size());
    for (size_t i = 0; i < scores.size(); ++i) {
        if (!std::isfinite(scores[i])) return value_error("vec_top_k() score is not finite; reduce input magnitude");
        pairs.push_back({i, scores[i], total_order_key(scores[i])});
    }
    // Index breaks ties, so the order is total and a partial sort keeps
    // exactly the first n of the full sort.
    auto better = [](const ScoredRow& a, const ScoredRow& b) { return a.key != b.key ? a.key > b.key : a.index < b.index; };
    std::partial_sort(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(n), pairs.end(), better);
    return top_k_entries(pairs, n);
}

}  // namespace

NativeOutcome call_vector_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    if (name.size() < 7 || name.substr(0, 4) != "vec_") return native_not_handled();
    if (name == "vec_dot") return vec_dot(args);
    if (name == "vec_norm") return vec_norm(args);
    if (name == "vec_cosine") return vec_cosine(args);
    if (name == "vec_normalize") return vec_normalize(args);
    if (name == "vec_top_k") return vec_top_k(args);
    return native_not_handled();
}

}  // namespace zorv
