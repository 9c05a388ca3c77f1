#include "pvt/printout.hpp"

#include "common/channels.hpp"
#include "common/constants.hpp"
#include "common/fortran_format.hpp"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace orv::pvt {

namespace {

using fmt::Value;

// Rows of the unit tables: printed value = factor * x - offset.
constexpr PrintUnit::Row kPressureRows[] = {
    {1.0, 0.0, " ATM"},      {1.01325, 0.0, " BAR"}, {760.0, 0.0, "MMHG"},
    {14.695979, 0.0, "PSIA"}, {101.325, 0.0, " KPA"}, {101325.0, 0.0, " PA "}};
constexpr PrintUnit::Row kTemperatureRows[] = {
    {1.0, 0.0, "K"}, {1.0, kZeroCelsius_K, "C"}, {1.8, 459.67, "F"}, {1.8, 0.0, "R"}};
// The caloric factors are R in kJ/(mol K) and J/(mol K) rounded to four
// figures, as the print-outs have always shown them.
constexpr PrintUnit::Row kEnthalpyRows[] = {{0.008314, 0.0, "KJ/MOL"}};
constexpr PrintUnit::Row kEntropyRows[] = {{8.314, 0.0, "J/MOL/K"}};
constexpr PrintUnit::Row kHeatCapacityRows[] = {{8.314, 0.0, "J/MOL/K"}};
constexpr PrintUnit::Row kDensityRows[] = {{1.0, 0.0, "G/CM3"}};
constexpr PrintUnit::Row kMolarMassRows[] = {{1.0, 0.0, "G/MOL"}};

template <std::size_t N>
bool select_row(PrintUnit& unit, const PrintUnit::Row (&rows)[N], int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= N) return false;
    const PrintUnit::Row& row = rows[static_cast<std::size_t>(index)];
    unit = PrintUnit{row.factor, row.offset, std::string(row.name)};
    return true;
}

// Eight-character names of the phase letters.
struct PhaseName {
    char letter;
    std::string_view name;
};
constexpr PhaseName kPhaseNames[] = {{'L', "LIQUID  "}, {'V', "VAPOR   "}, {'W', "WATER   "}};
constexpr std::string_view kNoName = "        ";

std::string_view name_of(char letter) {
    for (const PhaseName& p : kPhaseNames) {
        if (p.letter == letter) return p.name;
    }
    return kNoName;
}

// Headers of the PT, PH and PS flashes, two-phase and multiphase wording:
// pressure, then the temperature, enthalpy or entropy with its unit. Their
// closing blanks are written out: they belong to the line as it has always
// been printed.
constexpr std::string_view kHeaderFormats[3][2] = {
    {"('2-PHASE PT FLASH: P=',F7.2,' ',A,' T=',F7.2,' ',A,'         ',/)",
     "('MULTI PHASE PT FLASH: P=',F7.2,' ',A,' T=',F7.2,' ',A,'     ',/)"},
    {"('2-PHASE PH FLASH: P=',F7.2,' ',A,' H=',F11.4,' ',A,'         ',/)",
     "('MULTI-PHASE PH FLASH: P=',F7.2,' ',A,' H=',F11.4,' ',A,'         ',/)"},
    {"('2-PHASE PS FLASH: P=',F7.2,' ',A,' S=',F11.4,' ',A,'         ',/)",
     "('MULTI-PHASE PS FLASH: P=',F7.2,' ',A,' S=',F11.4,' ',A,'         ',/)"},
};

// Titles of the property blocks; pressure and temperature are printed in
// the selected units under the names they have always carried.
struct BlockTitle {
    char letter;
    std::string_view format;
    std::size_t rule;  // dashes under the title
};
constexpr BlockTitle kBlockTitles[] = {
    {'L', "(1X,'LIQUID PHASE PROPERTIES AT P = ',F7.1,' BAR; T = ',F7.1,' C')", 56},
    {'V', "(1X,'VAPOR PHASE PROPERTIES AT P = ',F7.1,' BAR; T = ',F7.1,' C')", 55},
    {'W', "(1X,'WATER PHASE PROPERTIES AT P = ',F7.1,' BAR; T = ',F7.1,' C')", 55},
};

int print_channel() { return state().flash.print_channel; }

// Writes the records of one formatted write to the print channel.
void put(int channel, std::string_view format, std::initializer_list<Value> values) {
    const std::span<const Value> list(values.begin(), values.size());
    for (const std::string& record : fmt::write(format, list)) {
        io::channels().write_line(channel, record);
    }
}

void put_line(int channel, std::string_view text) { io::channels().write_line(channel, text); }

// A rule of n dashes after one blank.
std::string rule(std::size_t n) { return " " + std::string(n, '-'); }

Value text(std::string_view s) { return std::string(s); }

} // namespace

bool select_print_unit(UnitTables& units, PrintQuantity quantity, int index) {
    switch (quantity) {
    case PrintQuantity::pressure: return select_row(units.pressure, kPressureRows, index);
    case PrintQuantity::temperature: return select_row(units.temperature, kTemperatureRows, index);
    case PrintQuantity::enthalpy: return select_row(units.enthalpy, kEnthalpyRows, index);
    case PrintQuantity::entropy: return select_row(units.entropy, kEntropyRows, index);
    case PrintQuantity::heat_capacity:
        return select_row(units.heat_capacity, kHeatCapacityRows, index);
    case PrintQuantity::density: return select_row(units.density, kDensityRows, index);
    case PrintQuantity::molar_mass: return select_row(units.molar_mass, kMolarMassRows, index);
    }
    return false;
}

void select_default_print_units(UnitTables& units) {
    select_print_unit(units, PrintQuantity::pressure, 1);     // bar
    select_print_unit(units, PrintQuantity::temperature, 1);  // degrees C
    for (PrintQuantity q : {PrintQuantity::enthalpy, PrintQuantity::entropy,
                            PrintQuantity::heat_capacity, PrintQuantity::density,
                            PrintQuantity::molar_mass}) {
        select_print_unit(units, q, 0);
    }
}

void PHNAMES(const std::array<char, 3>& letter, std::array<std::string, 3>& name, int NPH) {
    for (int k = 0; k < 3; ++k) {
        const auto u = static_cast<std::size_t>(k);
        name[u] = std::string(k < NPH ? name_of(letter[u]) : kNoName);
    }
}

void print_flash_header(int MODE, double P, double SPEC, double T) {
    const int channel = print_channel();
    if (channel <= 0) return;
    const UnitTables& units = state().units;
    const bool two_phase = state().flash.flash_kind == 1;
    const Value p = units.pressure.convert(P);
    const Value p_unit = text(units.pressure.name);
    const Value t_unit = text(units.temperature.name);
    switch (MODE) {
    case 1:
        put(channel, kHeaderFormats[0][two_phase ? 0 : 1],
            {p, p_unit, units.temperature.convert(T), t_unit});
        return;
    case 2:
        put(channel, kHeaderFormats[1][two_phase ? 0 : 1],
            {p, p_unit, units.enthalpy.convert(SPEC), text(units.enthalpy.name)});
        return;
    case 3:
        put(channel, kHeaderFormats[2][two_phase ? 0 : 1],
            {p, p_unit, units.entropy.convert(SPEC), text(units.entropy.name)});
        return;
    case 4:  // the same for both kinds; the vapour fraction as it stands
        put(channel, "('2-PHASE Pb FLASH: P=',F7.2,' ',A,' b=',F7.4,/)", {p, p_unit, SPEC});
        return;
    case 5:  // the same for both kinds
        put(channel, "('Tb FLASH: T=',F7.2,' ',A,/)", {units.temperature.convert(T), t_unit});
        return;
    default:
        return;
    }
}

void PRTFLASH(int NC, std::span<const double> z, std::span<const double> x1,
              std::span<const double> x2, std::span<const double> x3,
              const std::array<char, 3>& letter, int NPH, int detail, int IER) {
    const int channel = print_channel();
    if (channel <= 0 || IER != 0 || detail <= 1 || NPH < 1 || NPH > 3) return;
    std::array<std::string, 3> name;
    PHNAMES(letter, name, NPH);
    const std::array<std::span<const double>, 3> x{x1, x2, x3};

    // Title, heading and frame width by the number of phases.
    std::size_t width = 0;
    switch (NPH) {
    case 1:
        width = 38;
        put(channel, "(' ONE PHASE PRESENT',/,' -----------------',/)", {});
        put_line(channel, rule(width));
        put(channel, "('  COMPONENT        TOTAL     ',A8)", {name[0]});
        put_line(channel, "  NO.   NAME      MOLE FRC. MOLE FRC.");
        break;
    case 2:
        width = 47;
        put(channel, "(' TWO PHASES PRESENT',/,' ------------------',/)", {});
        put_line(channel, rule(width));
        put(channel, "('  COMPONENT        TOTAL     ',A8,'  ',A8)", {name[0], name[1]});
        put_line(channel, "  NO.   NAME      MOLE FRC. MOLE FRC. MOLE FRC.");
        break;
    default:
        width = 57;
        put(channel, "(' THREE PHASES PRESENT',/,' --------------------',/)", {});
        put_line(channel, rule(width));
        put(channel, "('  COMPONENT         TOTAL    ',A8,'  ',A8,'  ',A8)",
            {name[0], name[1], name[2]});
        put_line(channel, "  NO.   NAME      MOLE FRC. MOLE FRC. MOLE FRC. MOLE FRC.");
        break;
    }
    put_line(channel, rule(width));

    const LoadedFluid& fluid = state().fluid;
    std::array<double, 3> sum{};
    std::vector<Value> row;
    for (int i = 0; i < NC; ++i) {
        const auto u = static_cast<std::size_t>(i);
        row.clear();
        row.emplace_back(static_cast<long long>(i + 1));
        row.emplace_back(u < fluid.name.size() ? fluid.name[u] : std::string());
        row.emplace_back(z[u]);
        for (int k = 0; k < NPH; ++k) {
            const auto c = static_cast<std::size_t>(k);
            row.emplace_back(x[c][u]);
            sum[c] += x[c][u];
        }
        for (const std::string& record : fmt::write("(2X,I2,4X,A8,4F10.6)", row)) {
            put_line(channel, record);
        }
    }

    put_line(channel, rule(width));
    if (NPH == 1) {
        // The single phase is the feed: both columns are printed as 1.
        put_line(channel, "  TOTAL           1.000000  1.000000");
    } else {
        row.assign({text("  TOTAL           1.000000")});
        for (int k = 0; k < NPH; ++k) row.emplace_back(sum[static_cast<std::size_t>(k)]);
        for (const std::string& record : fmt::write("(A,3F10.6)", row)) put_line(channel, record);
    }
    put_line(channel, rule(width));
    put_line(channel, "");
}

void PRTPHASE(double P, double T, char letter, const PhaseProperties& p,
              const PhaseRequest& request) {
    const int channel = print_channel();
    if (channel <= 0) return;
    const UnitTables& units = state().units;
    const Value p_print = units.pressure.convert(P);
    const Value t_print = units.temperature.convert(T);

    put_line(channel, "");
    put_line(channel, "");
    // A phase without a letter has no title.
    for (const BlockTitle& title : kBlockTitles) {
        if (title.letter != letter) continue;
        put(channel, title.format, {p_print, t_print});
        put_line(channel, rule(title.rule));
        put_line(channel, "");
    }
    put_line(channel, rule(44));

    auto line = [&](std::string_view caption, double value) {
        put(channel, "(1X,A29,E15.7)", {text(caption), value});
    };
    if (request.density == 1) {
        line("DENSITY (G/CM3):             ", units.density.convert(p.RHO));
        line("COMPRESSIBILITY FACTOR       ", p.Z);
    }
    if (request.enthalpy == 1) line("ENTHALPY (KJ/MOL):           ", units.enthalpy.convert(p.H));
    if (request.heat_capacity == 1) {
        line("HEAT CAPACITY (J/MOL/C):     ", units.heat_capacity.convert(p.CP));
    }
    if (request.entropy == 1) line("ENTROPY (J/MOL/C):           ", units.entropy.convert(p.S));
    if (request.viscosity == 1) line("VISCOSITY (CP):              ", p.VISC);
    if (request.conductivity == 1) line("THERMAL COND. (MN/M)         ", p.TCOND);
    if (request.cpcv == 1) line("KAPPA (CP/CV):               ", p.KAPPA);
    if (request.sound == 1) line("VELOCITY OF SOUND (M/S)      ", p.SOUND);
    if (request.jt == 1) line("JOULE THOMSON COEFF. (C/BAR) ", p.JT);
    line("MOLECULAR WEIGHT (G/MOL)     ", units.molar_mass.convert(p.M));
    put_line(channel, rule(44));
}

void PRTIFT(const std::array<char, 3>& letter, const std::array<double, 3>& tension, int NPH,
            int ift_request, int IER) {
    const int channel = print_channel();
    if (channel <= 0 || IER > 0 || ift_request != 1 || NPH < 2 || NPH > 3) return;
    std::array<std::string, 3> name;
    PHNAMES(letter, name, NPH);
    // The name of the position holding a named phase of this letter.
    auto named = [&](char wanted) -> const std::string* {
        for (int k = 0; k < NPH; ++k) {
            const auto u = static_cast<std::size_t>(k);
            if (letter[u] == wanted && name[u] != kNoName) return &name[u];
        }
        return nullptr;
    };
    struct Pair {
        char first, second;
        double tension;
    };
    const Pair pairs[] = {{'L', 'V', tension[0]}, {'L', 'W', tension[1]}, {'V', 'W', tension[2]}};
    bool first_line = true;
    for (const Pair& pair : pairs) {
        const std::string* a = named(pair.first);
        const std::string* b = named(pair.second);
        if (a == nullptr || b == nullptr) continue;
        if (first_line && NPH == 3) {
            put_line(channel, "");
            put_line(channel, "");
        }
        first_line = false;
        put(channel, "(' INTERFACIAL TENSION (MN/M) - ',A8,'/',A8,' =',F8.4)",
            {*a, *b, pair.tension});
    }
}

} // namespace orv::pvt
