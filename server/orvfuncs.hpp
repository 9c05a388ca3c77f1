// The automation object: what a client holds to configure the plant model,
// ask for a calculation and read the results.
//
// A client hands the configuration as an array of text lines (InData), asks
// for a calculation (Calculate, or DoCalc with an explicit mode) and reads the
// status (OutData, GetError), the names and values of the objective summary,
// estimation terms, free variables and constraints, and further tables by
// number (GetArray). Each object owns its input lines and every result table;
// the calculation itself is done by the one calculation driver of the
// process, shared by all objects, which writes into the tables of the object
// that made the call.
//
// No member reports a failed calculation: failures are read through OutData
// and GetError. Members throw only on faults of the server itself (no model
// installed, memory exhausted), which the host translates for its client.
#pragma once

#include "configuration/configuration_lines.hpp"
#include "methanol/plant_defaults.hpp"
#include "platform/automation_types.hpp"
#include "server/calculation_driver.hpp"
#include "server/model_interfaces.hpp"
#include "server/result_tables.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace orv::server {

// The methanol plant parameters every calculation hands to the driver.
using methanol::kMethanolPlantDefaults;

// Table numbers of GetArray.
namespace table_id {
inline constexpr std::int32_t kProcessStreams = 0;     // stream block 0, 500 rows
inline constexpr std::int32_t kFirstOtherBlock = 1;    // stream blocks 1 to 10, 50 rows
inline constexpr std::int32_t kLastOtherBlock = 10;
inline constexpr std::int32_t kStreamNames = 11;
inline constexpr std::int32_t kCompressors = 20;
inline constexpr std::int32_t kDerivatives = 101;
inline constexpr std::int32_t kObjectiveSummary = 201;
inline constexpr std::int32_t kHistory = 301;
// The known flags of stream block b (0 to 10) at kFirstStreamFlags + b, in
// the rows of its block: phase, pressure, temperature and enthalpy known (1)
// or not (0), and 1. Where a flag is 0 the block's value reads 0, which a
// client must not take for a value.
inline constexpr std::int32_t kFirstStreamFlags = 1000;
inline constexpr std::int32_t kStreamFlagColumns = 5;
} // namespace table_id

// Where stream block `block` lies in the stream values: its first element,
// rows and columns, read from the block index table, which holds five rows of
// `blockCount` entries each, row by row (first element, rows, columns,
// converged flag, loop passes). Empty when the block is not below the count
// or its entries do not lie in the table.
struct StreamBlockExtent {
    int first = 0;
    int rows = 0;
    int columns = 0;
};
std::optional<StreamBlockExtent> FindStreamBlock(std::span<const int> blockIndex, int blockCount,
                                                 int block);

// Largest magnitude of a status word that GetError passes on; larger ones
// read 0 there.
inline constexpr int kLargestReportedError = 999;

// The automation interface of the server's class.
class IOrvFuncs {
public:
    virtual ~IOrvFuncs() = default;

    // Takes the client's array of text lines as the configuration and sets
    // the mode to initialise. Nothing is calculated.
    virtual void InData(const platform::Variant& lines) = 0;
    // 2 x 2 numbers: (0,0) the error code; (1,0) where an optimisation
    // stands: 0 none, 1 a pass-wise optimisation goes on at the next
    // Calculate, 2 it has ended (the error code and GetError's minimiser
    // pair say how); the other cells 0.
    virtual platform::Variant OutData() = 0;
    // One call of the calculation driver with the object's mode. After an
    // optimisation has ended, a further Calculate (without InData or
    // DoCalc) changes nothing: the finished tables and status stay.
    virtual void Calculate() = 0;
    // A result table by number; an unknown number gives an empty variant.
    virtual platform::Variant GetArray(std::int32_t id) = 0;
    // Blanks the five name tables, sets the mode and calculates.
    virtual void DoCalc(std::int32_t mode) = 0;
    // Free variables: names (name, attribute word) and values (lower bound,
    // value, upper bound).
    virtual platform::Variant GetX() = 0;
    virtual platform::Variant GetValuesX() = 0;
    // Objective summary: values (one column) and names (name, unit).
    virtual platform::Variant GetValuesF() = 0;
    // Estimation terms: values (value, reference, weight) and names.
    virtual platform::Variant GetValuesE() = 0;
    // Constraints: values (lower bound, value, upper bound) and names
    // (name, attribute word).
    virtual platform::Variant GetValuesG() = 0;
    virtual platform::Variant GetF() = 0;
    virtual platform::Variant GetE() = 0;
    virtual platform::Variant GetG() = 0;
    // 50 x 1 numbers: the error code, the minimiser's error code and error
    // type, each 0 unless its magnitude is below 1000.
    virtual platform::Variant GetError() = 0;
    // 2 x 1 texts that the object keeps of its last calculation: row 0 its
    // error text (" ", "Feil ved konfigurasjonsliste", "Feilkode ...
    // Beregning stoppes" or the start of a shortfall, at most 79 bytes);
    // row 1 why it failed: the messages the calculation printed, as it
    // printed them, which a client over the bus does not see (" " after a
    // calculation that did not fail). An object that keeps no such text
    // gives an empty value.
    virtual platform::Variant GetErrorText() { return {}; }
};

class OrvFuncs final : public IOrvFuncs {
public:
    // Mode 3, no lines, every table zero.
    OrvFuncs();
    OrvFuncs(const OrvFuncs&) = delete;
    OrvFuncs& operator=(const OrvFuncs&) = delete;

    void InData(const platform::Variant& lines) override;
    platform::Variant OutData() override;
    void Calculate() override;
    platform::Variant GetArray(std::int32_t id) override;
    void DoCalc(std::int32_t mode) override;
    platform::Variant GetX() override;
    platform::Variant GetValuesX() override;
    platform::Variant GetValuesF() override;
    platform::Variant GetValuesE() override;
    platform::Variant GetValuesG() override;
    platform::Variant GetF() override;
    platform::Variant GetE() override;
    platform::Variant GetG() override;
    platform::Variant GetError() override;
    platform::Variant GetErrorText() override;

    // In-process views of the object's state, for the host and tests: the
    // status words (the error text included, which no member returns), the
    // stored lines and the result tables.
    const CallState& Status() const { return call_; }
    const configuration::ConfigurationLines& Lines() const { return lines_; }
    const AutomationResultTables& Tables() const { return *tables_; }

private:
    // The stream block `block` of the stream tables, or an empty variant when
    // the object holds no such block.
    platform::Variant StreamBlock(std::int32_t block, bool longForm) const;
    // Its known flags, in the same rows.
    platform::Variant StreamFlags(std::int32_t block, bool longForm) const;
    // The compressor values, noting their column count in the tables.
    platform::Variant Compressors();
    // The outcome of a calculation asked for with an unreadable line list.
    void RefuseLines();

    CallState call_;
    configuration::ConfigurationLines lines_;
    // False when the last InData held an element that is not a text or a line
    // that is too long; the next initialisation then fails.
    bool linesValid_ = true;
    std::string linesProblem_;
    // Megabytes of capacity, memory only for what a run fills; owned by this
    // object alone.
    ResultTablesPtr tables_;
};

} // namespace orv::server
