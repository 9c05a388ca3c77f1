#include "properties/characterisation.hpp"

#include "common/cformat.hpp"
#include "common/fortran_format.hpp"
#include "common/written_files.hpp"
#include "properties/data_directory.hpp"
#include "properties/fluid_definition.hpp"
#include "properties/pvt_backend.hpp"
#include "properties/tp_func.hpp"
#include "properties/trace_channel.hpp"
#include "pvt/state.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace orv::properties {

namespace {

// Channels of the characterisation trace files.
constexpr int kLogChannel = 27;     // "TestLog.test"
constexpr int kTablesChannel = 60;  // "Qarnchar.out"

// The package's own channel range for its characterisation files.
constexpr int kPackageChannelLow = 30;
constexpr int kPackageChannelHigh = 40;

// Component codes of the first eleven stream components, in stream order:
// water, nitrogen, carbon dioxide, methane, ethane, propane, i-butane,
// n-butane, i-pentane, n-pentane, hexanes.
constexpr std::array<int, 11> kDefinedStreamCodes = {201, 202, 203, 101, 102, 103, 104, 105, 106, 107, 108};

// The gate's working data of the characterisation run, kept for the process.
struct GateWorkspace {
    FluidInputs fluids;   // the fluid definition as read
    WovenFluid woven;     // the characterised and woven fluid
    int read_error = 0;   // READFLUID's error of the last run
    std::string read_why; // and what it was
    int loaded_count = 0; // components loaded by INITIA in the last run
    bool load_refused = false;  // more components than the package can load
    int print_channel = 0;      // the package's print channel after XINITLG

    void reset() { *this = GateWorkspace{}; }
};

GateWorkspace& workspace() {
    static GateWorkspace w;
    return w;
}

std::string padded(std::string_view text, std::size_t width) {
    std::string s(text.substr(0, width));
    s.resize(width, ' ');
    return s;
}

// A free-format line: a blank, then the text.
std::string free_line(std::string_view text) { return " " + std::string(text); }

void write_components_read(TraceChannel& out, const FluidInputs& f) {
    out.write_line(free_line("***************** COMPONENTS READ ****************"));
    const fmt::Value heading[] = {"ID", "Z", "WM", "DEN", "TB", "PC", "TC", "OM"};
    out.write_lines(fmt::write("(1X,A6,7A12)", heading));
    const int n = std::clamp(f.NCF[0], 0, kMaxDatabaseComponents);
    for (int i = 0; i < n; ++i) {
        const fmt::Value line[] = {static_cast<long long>(f.CODES[0][i]), f.ZF[0][i], f.MF[0][i], f.DF[0][i],
                                   f.TBF[0][i], f.PCF[0][i], f.TCF[0][i], f.OMF[0][i]};
        out.write_lines(fmt::write("(1X,I6,7F12.4)", line));
    }
}

void write_components_characterised(TraceChannel& out, const WovenFluid& w) {
    out.write_line(free_line("*************** COMP CHARACTERIZED **************"));
    const fmt::Value heading[] = {"#", "NAM", "ID", "WM", "DEN", "TB", "PC", "TC", "OM"};
    out.write_lines(fmt::write("(1X,A1,A6,A12,A8,5A12)", heading));
    const int n = std::clamp(w.NC, 0, kMaxDatabaseComponents);
    for (int i = 0; i < n; ++i) {
        const fmt::Value line[] = {padded(w.NAME[i], 8), static_cast<long long>(w.CODE[i]), w.M[i], w.RHO[i],
                                   w.TB[i], w.PC[i], w.TC[i], w.OMEGA[i], w.Z[0][i]};
        out.write_lines(fmt::write("(1X,A12,I6,7F12.4)", line));
    }
}

void write_load_settings(TraceChannel& out, int IFLASH, int IMODEL, int NOKIJ, double EPSLNI, int ITMLNI,
                         int IAUTO) {
    out.write_line(free_line("*************** CALL TO INITIA **************"));
    const auto int_line = [&out](const char* label, int value) {
        const fmt::Value v[] = {std::string(label), static_cast<long long>(value)};
        out.write_lines(fmt::write("(1X,A,I12)", v));
    };
    int_line("IFLASH= ", IFLASH);
    int_line("IMODEL= ", IMODEL);
    int_line("NOKIJ=  ", NOKIJ);
    const fmt::Value tol[] = {std::string("EPSLNI= "), EPSLNI};
    out.write_lines(fmt::write("(1X,A,E24.16)", tol));
    int_line("ITMLNI= ", ITMLNI);
    int_line("IAUTO=  ", IAUTO);
}

// The line appended to "Log.rpt" at every characterisation.
void append_log_line(const CharacterisationState& s, int ncompi) {
    io::AppendToFile("Log.rpt", CFormat("\n Neste test: imodel,phases,tol,mxi,ncompi %10d %10d %12.2f %10d %10d \n",
                                        s.model, s.phases, s.flash_tolerance, s.flash_iterations, ncompi));
}

// Checks that the loaded fluid is the 19 stream components in stream order:
// the eleven defined components, then eight fractions of 7 to 80 carbon atoms
// with increasing molar mass. Returns an empty text when it is, else why not.
std::string stream_order_fault(const WovenFluid& w, int loaded_count) {
    std::ostringstream why;
    if (w.NC != kStreamComponents || loaded_count != kStreamComponents) {
        why << "the characterised fluid has " << w.NC << " components (" << loaded_count
            << " loaded); the streams need the " << kStreamComponents
            << " stream components in stream order (a zero mole fraction drops a component)";
        return why.str();
    }
    for (int i = 0; i < kStreamComponents; ++i) {
        const int code = w.CODE[i];
        const bool defined = i < static_cast<int>(kDefinedStreamCodes.size());
        const bool fits = defined ? code == kDefinedStreamCodes[i]
                                  : code >= 7 && code <= 80 && (i == static_cast<int>(kDefinedStreamCodes.size()) || w.M[i] > w.M[i - 1]);
        if (!fits) {
            why << "characterised component " << i + 1 << " has code " << code << " and molar mass " << w.M[i]
                << " g/mol; stream order needs ";
            if (defined) {
                why << "code " << kDefinedStreamCodes[i];
            } else {
                why << "a fraction of 7 to 80 carbon atoms heavier than the component before it";
            }
            return why.str();
        }
    }
    return {};
}

void record_failure(CharacterisationState& s, CharacterisationError error, std::string message) {
    if (s.failed()) return;  // the first cause is the one to report
    s.error = error;
    s.error_message = std::move(message);
}

} // namespace

const char* to_string(CharacterisationError error) {
    switch (error) {
    case CharacterisationError::None:
        return "characterisation done";
    case CharacterisationError::FluidFileUnreadable:
        return "the fluid definition file could not be read";
    case CharacterisationError::WeaveOrLoadFailed:
        return "the PVT package could not characterise or load the fluid";
    case CharacterisationError::TooManyComponents:
        return "the characterised fluid has more components than the PVT package can load";
    case CharacterisationError::NotStreamComponents:
        return "the characterised fluid is not the 19 stream components in stream order";
    }
    return "unknown characterisation error";
}

CharacterisationState& characterisation_state() {
    static CharacterisationState state;
    return state;
}

void reset_characterisation() {
    characterisation_state().reset();
    workspace().reset();
    TakeRepeatedWarnings();  // the local models' tally of warnings too
}

void SetFlashTolerance(double tolerance) {
    CharacterisationState& s = characterisation_state();
    s.flash_tolerance = tolerance;
    SETFLTOL(s.flash_tolerance, s.flash_iterations);
}

void SetFlashIterations(int iterations) {
    CharacterisationState& s = characterisation_state();
    s.flash_iterations = iterations;
    SETFLTOL(s.flash_tolerance, s.flash_iterations);
}

void SetInverseTolerance(double tolerance) { characterisation_state().inverse_tolerance = tolerance; }
void SetInverseIterations(int iterations) { characterisation_state().inverse_iterations = iterations; }
void SetCharModel(int model) { characterisation_state().model = model; }
void SetCharPhases(int phases) { characterisation_state().phases = phases; }

void SETFLTOL(double TOL, int MAXIT) {
    // The same validation as the load: a value out of range never reaches a
    // flash (a tolerance of 0.5 would end every flash at its first step).
    pvt::validate_flash_control(pvt::state().flash, TOL, MAXIT);
}

int XINITLG(int IOUT, std::string_view FNAME, int /*LEN*/, int LO, int HI, int& PRINTCH) {
    int IER = 0;
    pvt_backend().OPENOUT(IOUT, FNAME, LO, HI, IER);
    PRINTCH = pvt::state().flash.print_channel;
    return IER;
}

int QARNCHAR(int IMODEL, int PHASES, double TOL, int MXI, int& NCOMP) {
    GateWorkspace& w = workspace();
    PvtBackend& package = pvt_backend();

    TraceChannel log(kLogChannel, data_file("TestLog.test"), io::OpenStatus::Unknown);
    log.write_line("Start qarngate");
    TraceChannel tables(kTablesChannel, data_file("Qarnchar.out"), io::OpenStatus::Unknown);

    const std::array<std::string, kMaxFluids + 1> file_names = {
        "QARNMIX.CHR", "QARNSTR1.CHR", "QARNSTR2.CHR", "QARNSTR3.CHR", "QARNSTR4.CHR", "QARNSTR5.CHR"};
    int fluid_count = 1;
    const int weight_basis = 2;  // weights are molar amounts

    const std::string fluid_file = data_file("FLUID.DEF").string();
    log.write_line("Fortsett qarngate");
    // Every characterisation reads the file afresh: an earlier failed read
    // must not make this one weave the arrays left from before.
    w.read_error = 0;
    w.read_why.clear();
    READFLUID(fluid_file, 1, w.fluids, w.read_error, w.read_why);
    log.write_line("Ferdig readfluid");
    if (w.read_error == 0) {
        fluid_count = 1;
        log.write_line("Input file read OK:FLUID.DEF");
    } else {
        log.write_line("Error in 1st input file");
    }
    log.close();

    write_components_read(tables, w.fluids);

    const std::array<std::string, kMaxFluids> tags = {"EXT1", "EXT2", "EXT3", "EXT4", "EXT5"};
    // The characterisation takes no second plus-fraction option from the file.
    FluidInputs weave_input = w.fluids;
    weave_input.PLUS2.fill(0);
    int weave_error = 0;
    w.woven = WovenFluid{};
    package.WEAVEFLU(file_names, fluid_count, weight_basis, weave_input, tags, w.woven, weave_error);
    NCOMP = w.woven.NC;

    write_components_characterised(tables, w.woven);

    int IFLASH = PHASES;
    int IMODEL_LOAD = IMODEL;
    const int NOKIJ = 0;
    const double EPSLNI = TOL;
    const int ITMLNI = MXI;
    const int IAUTO = 0;
    write_load_settings(tables, IFLASH, IMODEL_LOAD, NOKIJ, EPSLNI, ITMLNI, IAUTO);

    int load_error = 0;
    w.loaded_count = 0;
    w.load_refused = false;
    if (NCOMP < 0 || NCOMP > kMaxLoadedComponents) {
        // The package's phase arrays hold 46 components: load nothing.
        w.load_refused = true;
        load_error = 1;
        NCOMP = 0;
    } else {
        std::array<double, kMaxLoadedComponents> Z{};
        package.INITIA(file_names[0], IFLASH, IMODEL_LOAD, NOKIJ, w.loaded_count, Z, EPSLNI, ITMLNI, IAUTO,
                       load_error);
    }

    return 100 * std::abs(load_error) + weave_error;
}

void DoChar() {
    CharacterisationState& s = characterisation_state();
    GateWorkspace& w = workspace();
    s.error = CharacterisationError::None;
    s.package_error = 0;
    s.error_message.clear();
    pvt::state().channels.fault.clear();

    std::cout << "Calling xinitlg" << std::endl;
    int ier = XINITLG(0, padded("QARN.OUT", 20), 10, kPackageChannelLow, kPackageChannelHigh, w.print_channel);
    if (ier != 0) {
        std::cout << "WARNING in xinitlg: ier = " << ier << std::endl;
    } else {
        std::cout << "Done xinitlg" << std::endl;
    }

    int n = s.component_count;
    std::cout << "Calling qarnchar" << std::endl;
    append_log_line(s, n);

    ier = QARNCHAR(s.model, s.phases, s.flash_tolerance, s.flash_iterations, n);
    if (ier != 0) {
        std::cout << "***FATAL ERROR in qarnchar: ier = " << ier << std::endl;
        std::cout << "***Simulation results WILL NOT BE CORRECT" << std::endl;
        std::cout << "***See QARNCHAR.OUT for details" << std::endl << std::endl;
    } else {
        std::cout << "Done qarnchar" << std::endl;
    }

    // The calculation may go on after a failure, as the console says; the
    // outcome is recorded so that the run can be stopped.
    s.component_count = n;
    s.characterised = 1;
    s.package_error = ier;

    if (w.read_error != 0) {
        record_failure(s, CharacterisationError::FluidFileUnreadable,
                       w.read_why);
    }
    if (w.load_refused) {
        record_failure(s, CharacterisationError::TooManyComponents,
                       "the characterised fluid has " + std::to_string(w.woven.NC) +
                           " components; the PVT package loads at most " +
                           std::to_string(kMaxLoadedComponents));
    }
    if (ier != 0) {
        std::string message = "ier = " + std::to_string(ier);
        if (const std::string& fault = pvt::state().channels.fault; !fault.empty()) message += " (" + fault + ")";
        record_failure(s, CharacterisationError::WeaveOrLoadFailed, std::move(message));
    }
    if (!s.failed()) {
        std::string fault = stream_order_fault(w.woven, w.loaded_count);
        if (!fault.empty()) record_failure(s, CharacterisationError::NotStreamComponents, std::move(fault));
    }
    if (s.failed() && s.error != CharacterisationError::WeaveOrLoadFailed) {
        std::cout << "***FATAL ERROR in characterisation: " << s.error_message << std::endl;
    }
}

} // namespace orv::properties
