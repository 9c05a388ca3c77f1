#include "properties/fluid_definition.hpp"

#include "common/fortran_format.hpp"
#include "properties/data_directory.hpp"
#include "properties/trace_channel.hpp"

#include <stdexcept>
#include <string>

namespace orv::properties {

namespace {

// Component codes of the database: 7 to 80 single carbon numbers, 101 to 108
// methane to n-hexane, 201 to 204 water, N2, CO2, H2S, 901 to 922 inhibitors
// and salts.
bool plausible_code(int code) {
    return (code >= 7 && code <= 80) || (code >= 101 && code <= 108) || (code >= 201 && code <= 204) ||
           (code >= 901 && code <= 922);
}

struct ComponentRecord {
    std::string name;
    int code = 0;
    double z = 0.0;
    double molar_mass = 0.0;
    double pc = 0.0;
    double tc = 0.0;
    double omega = 0.0;
    double density = 0.0;
    double tb = 0.0;
};

// The warnings of one component record, in the order the values are tested.
// The density bound is the single-precision value of -0.001, so -0.001 itself
// passes.
void warn_implausible(const ComponentRecord& c, TraceChannel& echo) {
    const double min_density = static_cast<double>(-0.001f);
    const struct {
        bool plausible;
        const char* warning;
    } checks[] = {
        {plausible_code(c.code), "Suspicious component ID number."},
        {c.z >= 0.0 && c.z <= 1.0, "Illegal fraction, must be in [0,1]"},
        {c.molar_mass >= 2.0 && c.molar_mass <= 2000.0, "Suspicious mole weight"},
        {c.pc > 0.0 && c.pc <= 1000.0, "Suspicious critical pressure"},
        {c.tc > 0.0 && c.tc <= 1000.0, "Suspicious critical temperature"},
        {c.omega >= 0.0 && c.omega <= 1.5, "Suspicious accentric factor"},
        {c.density > min_density && c.density <= 5.0, "Suspicious density"},
        {c.tb > 50.0 && c.tb <= 1000.0, "Suspicious boiling point"},
    };
    for (const auto& check : checks) {
        if (!check.plausible) echo.write_line(std::string(" ") + check.warning);
    }
}

// The name as an 8-character field: a longer name keeps its first 8.
std::string name_field(const std::string& name) {
    std::string field = name.substr(0, 8);
    field.resize(8, ' ');
    return field;
}

std::string trim_trailing_blanks(std::string_view text) {
    const auto end = text.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

} // namespace

void READFLUID(std::string_view FNAME, int FLUID, FluidInputs& fluids, int& IER) {
    std::string why;
    READFLUID(FNAME, FLUID, fluids, IER, why);
}

void READFLUID(std::string_view FNAME, int FLUID, FluidInputs& fluids, int& IER, std::string& why) {
    // Both channels are closed on every return (also after a failure), so a
    // failed read never blocks the channels of the next one.
    TraceChannel echo(kFluidEchoChannel, data_file("TestRead.test"), io::OpenStatus::Unknown);
    const std::string name = trim_trailing_blanks(FNAME);
    TraceChannel file(kFluidFileChannel, name, io::OpenStatus::Old);
    const auto fail = [&](std::string reason) {
        IER = 1;
        why = std::move(reason);
    };
    // The records ran out: at the file's end, or at a line beyond the limits
    // of an input file, which the channel names.
    const auto ended = [&](std::string reason) {
        const std::string& fault = file.read_fault();
        fail(fault.empty() ? std::move(reason) : fault);
    };
    if (!file.is_open()) {
        fail(file.why());
        return;
    }
    if (IER != 0) return;
    if (FLUID < 1 || FLUID > kMaxFluids) {
        fail("fluid number " + std::to_string(FLUID) + " is not 1 to " + std::to_string(kMaxFluids));
        return;
    }
    const int k = FLUID - 1;

    fmt::ListReader read([&file](std::string& line) { return file.read_line(line); });
    try {
        const bool complete = read(fluids.WEIGHT[k], fluids.MODE[k], fluids.PLUS1[k], fluids.PLUS2[k],
                                   fluids.PLUS3[k], fluids.NCF[k]);
        if (!complete) {
            ended(name + " ends within its first record (weight, mode, three plus-fraction options and the "
                         "component count)");
            return;
        }
        const int n = fluids.NCF[k];

        const fmt::Value header[] = {fluids.WEIGHT[k], static_cast<long long>(fluids.MODE[k]),
                                     static_cast<long long>(fluids.PLUS1[k]),
                                     static_cast<long long>(fluids.PLUS2[k]),
                                     static_cast<long long>(fluids.PLUS3[k]), static_cast<long long>(n)};
        echo.write_lines(fmt::write("(5X,G9.2,5I8)", header));

        if (n <= 0) return;
        if (n > kMaxDatabaseComponents) {
            // The arrays hold 92 components: read none of them, and leave no
            // count behind that would make the weave look past the arrays.
            fluids.NCF[k] = 0;
            fail(name + " names " + std::to_string(n) + " components; at most " +
                 std::to_string(kMaxDatabaseComponents) + " are read");
            return;
        }

        for (int i = 0; i < n; ++i) {
            ComponentRecord c;
            if (!read(c.name, c.code, c.z, c.molar_mass, c.pc, c.tc, c.omega, c.density, c.tb)) {
                ended(name + " ends within component " + std::to_string(i + 1) + " of " + std::to_string(n));
                return;
            }
            fluids.CODES[k][i] = c.code;
            fluids.ZF[k][i] = c.z;
            fluids.MF[k][i] = c.molar_mass;
            fluids.PCF[k][i] = c.pc;
            fluids.TCF[k][i] = c.tc;
            fluids.OMF[k][i] = c.omega;
            fluids.DF[k][i] = c.density;
            fluids.TBF[k][i] = c.tb;

            const fmt::Value line[] = {name_field(c.name), static_cast<long long>(c.code), c.z,
                                       c.molar_mass, c.pc, c.tc, c.omega, c.density, c.tb};
            echo.write_lines(fmt::write("(A8,I6,T16,7G11.4)", line));
            warn_implausible(c, echo);
        }
    } catch (const std::invalid_argument&) {
        // A value that cannot be read as its kind.
        fail(name + " holds a value that is no number where a number is read");
    }
}

} // namespace orv::properties
