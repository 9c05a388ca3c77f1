// The package's print file (OPENOUT): the flashes and phase properties it
// holds, read back and held against the results, its units after a load,
// and its opening for appending and the failure to open it.
#include "pvt/interface.hpp"

#include "common/channels.hpp"
#include "pvt/state.hpp"
#include "package_interface_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orv::pvt {
namespace {

using namespace interfacetest;

// The lines of a text file, without their line ends.
std::vector<std::string> lines_of(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Half a unit in the last printed digit of an E15.7 field "0.dddddddE+xx".
double half_digit_of_exp_field(const std::string& field) {
    const auto e = field.find('E');
    return 0.5e-7 * std::pow(10.0, std::stod(field.substr(e + 1))) * (1.0 + 1e-9);
}

// Reads a print file back and holds its numbers against the flash and
// property results they were printed from, to the printed digits.
class PrintFileReader {
public:
    PrintFileReader(std::vector<std::string> lines, int nc) : lines_(std::move(lines)), nc_(nc) {}

    bool at_end() const { return next_ >= lines_.size(); }

    // The flash header of mode 1 or 2 and the two-phase component table.
    void flash(const Flash& f, int mode, double H_Jmol) {
        SCOPED_TRACE("flash print-out");
        const std::string& header = line();
        if (mode == kFlashPT) {
            ASSERT_EQ(header.substr(0, 20), "2-PHASE PT FLASH: P=");
            EXPECT_EQ(header.substr(27, 8), "  BAR T=");
            EXPECT_NEAR(number(header, 35, 7), f.T - 273.15, 0.005 + 1e-9);
            EXPECT_EQ(header.substr(42), " C         ");
        } else {
            ASSERT_EQ(header.substr(0, 20), "2-PHASE PH FLASH: P=");
            EXPECT_EQ(header.substr(27, 8), "  BAR H=");
            EXPECT_NEAR(number(header, 35, 11), H_Jmol / kGasConstant * 0.008314, 0.5e-4 + 1e-9);
            EXPECT_EQ(header.substr(46), " KJ/MOL         ");
        }
        EXPECT_NEAR(number(header, 20, 7), f.POUT * 1.01325, 0.005 + 1e-9);
        EXPECT_EQ(line(), "");
        ASSERT_EQ(f.nph, 2);
        EXPECT_EQ(line(), " TWO PHASES PRESENT");
        next_ += 3;
        const std::string heading = line();
        EXPECT_EQ(heading, "  COMPONENT        TOTAL     " + name(f.iphase[0]) + "  " +
                               name(f.iphase[1]));
        next_ += 2;
        for (int i = 0; i < nc_; ++i) {
            const std::string& row = line();
            EXPECT_EQ(number(row, 2, 2), i + 1);
            EXPECT_EQ(row.substr(8, 8), state().fluid.name[static_cast<std::size_t>(i)]);
            EXPECT_NEAR(number(row, 16, 10), f.z[static_cast<std::size_t>(i)], 5e-7 + 1e-12);
            for (int k = 0; k < 2; ++k) {
                EXPECT_NEAR(number(row, 26 + 10 * k, 10), f.x(k)[static_cast<std::size_t>(i)],
                            5e-7 + 1e-12)
                    << "component " << i << " position " << k;
            }
        }
        next_ += 1;
        const std::string& total = line();
        EXPECT_EQ(total.substr(0, 26), "  TOTAL           1.000000");
        EXPECT_NEAR(number(total, 26, 10), 1.0, 1e-6);
        EXPECT_NEAR(number(total, 36, 10), 1.0, 1e-6);
        next_ += 1;
        EXPECT_EQ(line(), "");
    }

    // The property block of position k with every property and its
    // derivative lines.
    void block(const Flash& f, const PhasPropResult& r, int k) {
        SCOPED_TRACE("property block of position " + std::to_string(k));
        const auto u = static_cast<std::size_t>(k);
        EXPECT_EQ(line(), "");
        EXPECT_EQ(line(), "");
        const std::string& title = line();
        const std::string caption =
            f.iphase[u] == 1 ? " LIQUID PHASE PROPERTIES AT P = " : " VAPOR PHASE PROPERTIES AT P = ";
        ASSERT_EQ(title.substr(0, caption.size()), caption);
        EXPECT_NEAR(number(title, caption.size(), 7), f.POUT * 1.01325, 0.05 + 1e-9);
        EXPECT_NEAR(number(title, caption.size() + 17, 7), f.T - 273.15, 0.05 + 1e-9);
        next_ += 2;
        EXPECT_EQ(line(), " " + std::string(44, '-'));
        const double R = kGasConstant;
        const std::pair<std::string, double> expected[] = {
            {" DENSITY (G/CM3):             ", r.density[u]},
            {" COMPRESSIBILITY FACTOR       ", r.Z[u]},
            {" ENTHALPY (KJ/MOL):           ", r.enthalpy[u] / R * 0.008314},
            {" HEAT CAPACITY (J/MOL/C):     ", r.heat_capacity[u] / R * 8.314},
            {" ENTROPY (J/MOL/C):           ", r.entropy[u] / R * 8.314},
            {" VISCOSITY (CP):              ", r.viscosity[u]},
            {" THERMAL COND. (MN/M)         ", r.conductivity[u]},
            {" KAPPA (CP/CV):               ", r.cp_cv[u]},
            {" VELOCITY OF SOUND (M/S)      ", r.sound_speed[u]},
            {" JOULE THOMSON COEFF. (C/BAR) ", r.joule_thomson[u]},
            {" MOLECULAR WEIGHT (G/MOL)     ", r.M[u]},
        };
        for (const auto& [label, value] : expected) {
            const std::string& l = line();
            ASSERT_EQ(l.size(), 45u) << l;
            EXPECT_EQ(l.substr(0, 30), label);
            const std::string field = l.substr(30);
            EXPECT_NEAR(std::stod(field), value, half_digit_of_exp_field(field)) << label;
        }
        EXPECT_EQ(line(), " " + std::string(44, '-'));

        std::istringstream dent(line());
        std::string label_t, label_p, vt, vp;
        dent >> label_t >> vt >> label_p >> vp;
        EXPECT_EQ(label_t, "DENT");
        EXPECT_NEAR(std::stod(vt), r.density_dT[u], half_digit_of_exp_field(vt));
        EXPECT_EQ(label_p, "DENP");
        EXPECT_NEAR(std::stod(vp), r.density_dP[u], half_digit_of_exp_field(vp));
        std::istringstream denx(line());
        std::string label_x;
        denx >> label_x;
        EXPECT_EQ(label_x, "DENX");
        int i = 0;
        for (std::string v; denx >> v; ++i) {
            ASSERT_LT(i, nc_);
            EXPECT_NEAR(std::stod(v), r.density_dx[u][static_cast<std::size_t>(i)],
                        half_digit_of_exp_field(v));
        }
        EXPECT_EQ(i, nc_);
    }

    // The liquid-vapour tension line.
    void tension(const PhasPropResult& r) {
        const std::string& l = line();
        EXPECT_EQ(l.substr(0, 49), " INTERFACIAL TENSION (MN/M) - LIQUID  /VAPOR    =");
        EXPECT_NEAR(number(l, 49, 8), r.interfacial_tension[0], 0.5e-4 + 1e-9);
    }

private:
    const std::string& line() {
        static const std::string past_end = "<past the end of the print file>";
        return next_ < lines_.size() ? lines_[next_++] : past_end;
    }
    static double number(const std::string& l, std::size_t from, std::size_t width) {
        return from + width <= l.size() ? std::stod(l.substr(from, width)) : kNaN;
    }
    static std::string name(int code) {
        switch (code) {
        case 1: return "LIQUID  ";
        case 2: return "VAPOR   ";
        default: return "        ";
        }
    }

    std::vector<std::string> lines_;
    int nc_;
    std::size_t next_ = 0;
};

// With a print file opened by OPENOUT, a two-phase PT flash and a PH flash,
// each followed by PHASPROP with every request, write in order the header,
// the component table, the block of each phase with its derivative lines
// and the tension line; every printed number reads back as the result it
// was printed from. Printing changes neither the error codes nor a result.
TEST_F(PackageInterface, PrintFileHoldsTheFlashesAndPhasePropertiesInOrder) {
    load_natural_gas();
    const double P = 40.0 * kAtmPerBar;
    const double T = 253.15;
    int ier = -1;
    // Without a print file first: the reference results, nothing written.
    std::ostringstream console;
    io::channels().set_default_output(&console);
    const Flash pt_quiet = flash(kFlashPT, P, T);
    const PhasPropResult r_quiet = props(pt_quiet, everything(), ier);
    ASSERT_EQ(ier, 0);
    const double H = pt_quiet.beta[0] * r_quiet.enthalpy[0] + pt_quiet.beta[1] * r_quiet.enthalpy[1];
    const Flash ph_quiet = flash(kFlashPH, P, H, 300.0);
    const PhasPropResult rh_quiet = props(ph_quiet, everything(), ier);
    ASSERT_EQ(ier, 0);
    EXPECT_EQ(console.str(), "");

    OPENOUT(1, "PRINT.OUT", 30, 40, ier);
    ASSERT_EQ(ier, 0);
    const Flash pt = flash(kFlashPT, P, T);
    ASSERT_EQ(pt.ier, 0);
    ASSERT_EQ(pt.nph, 2);
    const PhasPropResult r = props(pt, everything(), ier);
    ASSERT_EQ(ier, 0);
    const Flash ph = flash(kFlashPH, P, H, 300.0);
    ASSERT_EQ(ph.ier, 0);
    ASSERT_EQ(ph.nph, 2);
    const PhasPropResult rh = props(ph, everything(), ier);
    ASSERT_EQ(ier, 0);
    OPENOUT(0, "", 30, 40, ier);
    EXPECT_EQ(console.str(), "");

    // The same results, bit for bit, with and without the print-out.
    for (const auto& [quiet, printed] : {std::pair{&pt_quiet, &pt}, std::pair{&ph_quiet, &ph}}) {
        EXPECT_EQ(printed->T, quiet->T);
        EXPECT_EQ(printed->POUT, quiet->POUT);
        EXPECT_EQ(printed->iphase, quiet->iphase);
        EXPECT_EQ(printed->beta, quiet->beta);
        EXPECT_EQ(printed->X, quiet->X);
        EXPECT_EQ(printed->z, quiet->z);
    }
    for (const auto& [quiet, printed] : {std::pair{&r_quiet, &r}, std::pair{&rh_quiet, &rh}}) {
        EXPECT_EQ(printed->density, quiet->density);
        EXPECT_EQ(printed->density_dx, quiet->density_dx);
        EXPECT_EQ(printed->enthalpy, quiet->enthalpy);
        EXPECT_EQ(printed->entropy, quiet->entropy);
        EXPECT_EQ(printed->viscosity, quiet->viscosity);
        EXPECT_EQ(printed->interfacial_tension, quiet->interfacial_tension);
    }

    PrintFileReader file(lines_of("PRINT.OUT"), nc_);
    file.flash(pt, kFlashPT, 0.0);
    file.block(pt, r, 0);
    file.block(pt, r, 1);
    file.tension(r);
    file.flash(ph, kFlashPH, H);
    file.block(ph, rh, 0);
    file.block(ph, rh, 1);
    file.tension(rh);
    EXPECT_TRUE(file.at_end());
}

// After a load the print-out shows bar and degrees C: a PT flash at 1 atm
// and 273.15 K prints its header so; the gas without its heavy ends is one
// phase there and prints the one-phase table.
TEST_F(PackageInterface, PrintFileOfAOnePhaseFlashAtOneAtmosphere) {
    load_natural_gas();
    int ier = -1;
    OPENOUT(1, "PRINT.OUT", 30, 40, ier);
    ASSERT_EQ(ier, 0);
    std::vector<double> light(z_.begin(), z_.begin() + nc_);
    for (std::size_t i = 4; i < light.size(); ++i) light[i] = 0.0;  // N2, CO2, C1 and C2 only
    const Flash f = flash(kFlashPT, 1.0, 273.15, 250.0, light);
    ASSERT_EQ(f.ier, 0);
    ASSERT_EQ(f.nph, 1);
    ASSERT_EQ(f.iphase[0], 2);
    OPENOUT(0, "", 30, 40, ier);
    const std::vector<std::string> lines = lines_of("PRINT.OUT");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 + 7 + nc_ + 4));
    EXPECT_EQ(lines[0], "2-PHASE PT FLASH: P=   1.01  BAR T=   0.00 C         ");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], " ONE PHASE PRESENT");
    EXPECT_EQ(lines[6], "  COMPONENT        TOTAL     VAPOR   ");
    EXPECT_EQ(lines[static_cast<std::size_t>(9 + nc_ + 1)], "  TOTAL           1.000000  1.000000");
    EXPECT_EQ(lines.back(), "");
}

// OPENOUT opens the print file for appending, after what it held; a print
// file that cannot be opened is reported.
TEST_F(PackageInterface, PrintFileIsAppendedToAndItsOpenFailureReported) {
    load_natural_gas();
    {
        std::ofstream old("PRINT.OUT");
        old << "earlier line\n";
    }
    int ier = -1;
    OPENOUT(1, "PRINT.OUT", 30, 40, ier);
    ASSERT_EQ(ier, 0);
    EXPECT_EQ(state().flash.print_channel, 30);
    PhasPropRequest request;
    request.density[1] = 1;
    props(single_phase(2, std::vector<double>(z_.begin(), z_.begin() + nc_), 20.0, 300.0),
          request, ier);
    ASSERT_EQ(ier, 0);
    // A second OPENOUT closes the print file.
    OPENOUT(0, "", 30, 40, ier);
    EXPECT_EQ(state().flash.print_channel, 0);
    const std::vector<std::string> lines = lines_of("PRINT.OUT");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_EQ(lines[3], " VAPOR PHASE PROPERTIES AT P =    20.3 BAR; T =    26.9 C");

    OPENOUT(1, "no-such-directory/PRINT.OUT", 30, 40, ier);
    EXPECT_GT(ier, 0);
    EXPECT_EQ(state().flash.print_channel, 0);
    EXPECT_EQ(message_file(), "-1\nUnable to open the output file.\n");
}

} // namespace
} // namespace orv::pvt
