#include "flowsheet/units/recomp_train.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "common/cformat.hpp"
#include "common/status_codes.hpp"
#include "common/text_width.hpp"
#include "flowsheet/tear_change.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/units/unit_object.hpp"

namespace orv::flowsheet {

ReCompTrain::ReCompTrain() {
    own.Reset();
    // The member units work on the own table; their stream numbers are
    // handed to each calculation.
    compressor.table = &own;
    cooler.table = &own;
    valve.table = &own;
    mixer.table = &own;
    splitter.table = &own;
    separator.table = &own;
}

void ReCompTrain::Calc(int mode, int limit, double tol) {
    compressor_mode = mode;
    iteration_limit = limit;
    tolerance = tol;
    CalcStreams(UnitTable(outer, "ReCompTrain"), inlet, gas_outlet, liquid_outlet, water_outlet);
}

void ReCompTrain::LoadCompressor() {
    const int n = flow_count;
    Compressor& c = compressor;
    c.N = n - 2;
    c.flow_points = c.head_points = c.efficiency_points = n - 2;
    c.Q_ref.fill(0.0);
    c.H_ref.fill(0.0);
    c.E.fill(0.0);
    double efficiency_sum = 0.0;
    for (int i = 1; i <= n - 2; ++i) {
        c.Q_ref[i - 1] = flow_curve[i];
        c.H_ref[i - 1] = head_curve[i];
        c.E[i - 1] = efficiency_curve[i];
        efficiency_sum += efficiency_curve[i];
    }
    c.eta_s = n > 2 ? efficiency_sum / (n - 2) : 0.0;
    c.Hs_ref = surge_head;
    c.Hc_ref = surge_control_head;
    c.H0_ref = head_curve[0];
    c.Qz_ref = flow_curve[n - 1];
    c.f_H = head_factor;
    c.f_Q = flow_factor;
    c.f_E = efficiency_factor;
    c.factor_statement = "SetReCompFacDesign";
    c.n_ref = design_speed;
    c.speed = speed;
    c.P_set = outlet_pressure;
    c.speed_control = control_mode == train_control::kSpeed ? 1 : 0;
    c.surge_control = control_mode == train_control::kSurge ? 1 : 0;
    c.mode = compressor_mode;
}

bool ReCompTrain::SetPointCounts() const {
    return !(control_mode == train_control::kPressure && compressor_mode == compressor_mode::kComplete);
}

void ReCompTrain::PassInletOn(StreamTable& t, int gas, int liquid, int water) {
    Stream in;
    in.Load(own, kInlet);
    in.Store(t, gas);
    Stream cleared;
    cleared.Store(t, liquid);
    cleared.Store(t, water);
    recycle_flow = recycle_flow_result = recycle_fraction_result = 0.0;
    compressor_flow = separated_flow = 0.0;
    outlet_temperature = in.temperature;
    iterations = 0;
    last_change = 0.0;
    // The compressor stands still: none of an earlier calculation's flows,
    // heads, power, speed or surge margin stays to be reported.
    Compressor& c = compressor;
    c.m = c.q = c.head = c.Hs = c.power = c.speed_result = 0.0;
    c.flow_at_surge = c.flow_at_zero_head = c.surge_margin = 0.0;
}

void ReCompTrain::SwitchOff(StreamTable& t, int gas, int liquid, int water) {
    PassInletOn(t, gas, liquid, water);
    speed = 0.0;
    outlet_temperature = kOffTemperature;
    outlet_pressure = kOffPressure;
    switched_off_ = true;
}

void ReCompTrain::JudgeUncalculated(const StreamTable& t, int in, int gas, int liquid, int water) {
    const double carried = t.RowTotalFlow(in);
    const double passed = t.RowTotalFlow(gas) + t.RowTotalFlow(liquid) + t.RowTotalFlow(water);
    if (!(carried > 0.0) || passed != 0.0) return;
    NoteFinding(status::kImpossibleOperation,
                CFormat("%s passes nothing on: its inlet carries %.6g ton/h and its outlets none; "
                        "SetReCompControlMode(NO_CALC) leaves its outlets empty: give the train a control mode that "
                        "calculates it (RECYCLE, SPEED, PRESSURE or SURGE)",
                        UnitLabel("Recycle-compressor train", name).c_str(), carried));
}

void ReCompTrain::Suction(int pass) {
    if (configuration == train_configuration::kPlain) {
        mixer.CalcStreams(own, kSuctionFeed, kRecycle, kMixed, flash_option::kTemperature);
        ShortCut::CalcStreams(own, kMixed, kCooled);
        ShortCut::CalcStreams(own, kCooled, kCompressorInlet);
        return;
    }
    mixer.CalcStreams(own, kSuctionFeed, kRecycle, kMixed, flash_option::kNotTemperature);
    if (configuration == train_configuration::kCoolerAfterCompressor && pass > 0) {
        ShortCut::CalcStreams(own, kMixed, kCooled);
    } else {
        cooler.CalcStreams(own, kMixed, kCooled);
    }
    separator.CalcStreams(own, kCooled, kCompressorInlet, kLiquid, kWater, separator_mode::kEnthalpy);
}

void ReCompTrain::Compress() {
    if (compressor_mode != compressor_mode::kComplete) {
        compressor.CalcStreamsSimple(own, kCompressorInlet, kCompressorOutlet);
    } else if (control_mode == train_control::kPressure) {
        compressor.CalcStreams(own, kCompressorInlet, kCompressorOutlet);
    } else {
        compressor.CalcStreamsAtPressure(own, kCompressorInlet, kCompressorOutlet);
    }
}

void ReCompTrain::AfterCompressor() {
    switch (configuration) {
    case train_configuration::kValveAfterCompressor:
        valve.control_mode = valve_control::kPressureDrop;
        valve.CalcStreams(own, kCompressorOutlet, kAfterCompressor, flash_option::kNotTemperature);
        break;
    case train_configuration::kCoolerAfterCompressor:
        cooler.CalcStreams(own, kCompressorOutlet, kAfterCompressor);
        break;
    default:  // DEFAULT and PLAIN: nothing after the compressor
        ShortCut::CalcStreams(own, kCompressorOutlet, kAfterCompressor);
        break;
    }
}

void ReCompTrain::SetRecycle(int pass) {
    const bool ratio_mode = control_mode == train_control::kSpeed || control_mode == train_control::kPressure;
    if (ratio_mode) {
        splitter.flow_value = recycle_fraction * inlet_flow;
    } else {
        compressor_flow = compressor.m;
        separated_flow = own.RowTotalFlow(kLiquid) + own.RowTotalFlow(kWater);
        // With the cooler after the compressor the first pass cooled the
        // suction too; its recycle keeps the start value.
        if (!(pass == 0 && configuration == train_configuration::kCoolerAfterCompressor)) {
            recycle_flow = compressor_flow + separated_flow - inlet_flow;
        }
        splitter.flow_value = recycle_flow;
    }
    if (compressor_mode != compressor_mode::kComplete) {
        recycle_flow = 0.0;
        splitter.flow_value = 0.0;
    }
}

double ReCompTrain::LoopTolerance() const {
    return own.PassMode() == pass_mode::kResponseSurface ? response_surface_tolerance : tolerance;
}

void ReCompTrain::CalcStreams(StreamTable& t, int in, int gas, int liquid, int water) {
    taken_recycle = Stream{};
    left_recycle = Stream{};
    if (control_mode == train_control::kNoCalc) {
        JudgeUncalculated(t, in, gas, liquid, water);
        return;
    }
    if (head_count != flow_count || efficiency_count != flow_count) {
        const std::string message = "\n\n SetReCompFlowDesign.\n Different amount of data on compressor flow curves \n\n";
        std::cout << message;
        throw orv::FatalError(message, -1);
    }
    // An off train reports 1 bar as its outlet pressure; its set point holds
    // for the next calculation unless a statement or the optimiser gave a
    // new one since.
    if (switched_off_ && outlet_pressure == kOffPressure) outlet_pressure = set_point_;
    set_point_ = outlet_pressure;
    switched_off_ = false;
    LoadCompressor();
    // The member units' findings name the train.
    compressor.name = valve.name = separator.name = cooler.name = "in train " + name;
    separator.drop_statement = "SetReCompSeparatorDesign";
    cooler.drop_statement = "SetReCompCoolerDesign";
    cooler.temperature_source = {"SetReCompCoolerControl", SetPointSource::Kind::kControl};
    compressor.source = pressure_source;
    valve.source = {"SetReCompValveControl", SetPointSource::Kind::kControl};
    const bool ratio_mode = control_mode == train_control::kSpeed || control_mode == train_control::kPressure;

    own.CopyPassMode(t);
    const double tol = LoopTolerance();

    Stream in_record;
    in_record.Load(t, in);
    in_record.Store(own, kInlet);
    inlet_pressure = in_record.pressure;
    inlet_flow = in_record.TotalFlow();

    // Below its inlet's pressure the suction mixer would let the gas down to
    // the set point and the surge-control line would have no speed; at the
    // inlet's pressure the surge-control line asks no head and so no speed.
    // A surge-controlled train is judged even where an earlier solution left
    // it at the off speed, its speed being a result of the set point.
    // A set point within SamePressure of the inlet's asks no head: the
    // train stands still where it would have to lower the pressure by that
    // little or run on the surge-control line without head.
    const bool set_point_judged = in_record.PressureKnown() && SetPointCounts() &&
                                  (speed > kOffSpeed || control_mode == train_control::kSurge);
    const bool same = SamePressure(outlet_pressure, inlet_pressure);
    const bool below = outlet_pressure < inlet_pressure && !same;
    const bool surge_without_head = control_mode == train_control::kSurge &&
                                    compressor_mode == compressor_mode::kComplete && same;
    if (set_point_judged && (below || surge_without_head || (same && outlet_pressure < inlet_pressure))) {
        if (below) {
            NoteFinding(status::kImpossibleOperation,
                        UnitLabel("Recycle-compressor train", name) +
                            CFormat(" cannot lower the pressure to its set outlet pressure: inlet %.6g bar, set "
                                    "%.6g bar; it only raises it, and passes its inlet on unchanged: ",
                                    inlet_pressure, outlet_pressure) +
                            SetPressureRemedy(pressure_source, PressureWay::kRaises));
        }
        PassInletOn(t, gas, liquid, water);
        JudgeResult(inlet_pressure);
        return;
    }

    if (speed <= kOffSpeed) {
        SwitchOff(t, gas, liquid, water);
        // The gas leaves at the inlet's pressure.
        if (in_record.PressureKnown()) JudgeResult(inlet_pressure);
        return;
    }

    // Start values.
    ShortCut::CalcStreams(own, kInlet, kSuctionFeed);
    splitter.mode = splitter_mode::kFlow;
    own.Copy(kInlet, kRecycle);
    own.ScaleFlows(kRecycle, ratio_mode ? std::max(recycle_fraction, 0.0) : 1.0);
    if (compressor_mode != compressor_mode::kComplete) Stream{}.Store(own, kRecycle);
    recycle_flow = own.RowTotalFlow(kRecycle);
    compressor.first_pass = 1;
    Stream measured;
    measured.Load(own, kCompressorInlet);
    double previous = measured.Signature();
    double change = 1.0;
    int i = 0;

    // Only the pass the train ends with is judged. The loop has converged
    // where the compressor's inlet has settled and the suction mixer took
    // the recycle the pass left (its change judged quantity by quantity):
    // a recycle restarted from the inlet's state can leave the compressor's
    // inlet where it was (the cooler sets its temperature) while the mixer
    // has not yet seen the compressed gas.
    const std::size_t findings_mark = FindingsMark();
    Stream& taken = taken_recycle;
    Stream& left = left_recycle;
    while (i < iteration_limit && change > tol) {
        DiscardFindingsSince(findings_mark);
        taken.Load(own, kRecycle);
        Suction(i);
        Compress();
        AfterCompressor();
        SetRecycle(i);
        splitter.CalcStreams(own, kAfterCompressor, kRecycle, kGasProduct);

        measured.Load(own, kCompressorInlet);
        const double measure = measured.Signature();
        left.Load(own, kRecycle);
        const double recycle_change = CompareTear(taken, left).change;
        change = std::max(std::fabs(measure - previous), recycle_change);
        // NaN never passes.
        if (std::isnan(recycle_change)) change = recycle_change;
        // The first pass of a train whose cooler follows the compressor
        // cooled the suction as well: a later pass decides.
        if (i == 0 && configuration == train_configuration::kCoolerAfterCompressor && change <= tol) change = 2.0 * tol;
        if (compressor_mode != compressor_mode::kComplete || (ratio_mode && recycle_fraction < 1e-6)) change = 0.0;
        previous = measure;
        if (own.PassMode() == pass_mode::kRefit) break;
        ++i;
    }
    // A target no equation of state reaches leaves the speed wherever the
    // secant that seeks it went: what the members found there follows from
    // the target, which JudgeResult names.
    if (train_control_flag == 1 && target_pressure > kEosMaxPressure_bar) DiscardFindingsSince(findings_mark);
    const bool unconverged = !(change <= tol) && own.PassMode() != pass_mode::kRefit;
    if (unconverged) {
        NoteFinding(status::kLoopNotConverged,
                    CFormat("%s: its recycle loop did not converge in %d %s: the suction mixer took ",
                            UnitLabel("Recycle-compressor train", name).c_str(), i, i == 1 ? "pass" : "passes") +
                        TearState(taken) + " of recycle and the last pass left " + TearState(left) +
                        CFormat(" (largest change %.3g, tolerance %g); check the train's curves and set points, "
                                "or give it a control mode that fixes its recycle (SPEED or PRESSURE)",
                                change, tol));
    }

    // Finish.
    Stream out;
    out.Load(own, kGasProduct);
    out.Store(t, gas);
    out.Load(own, kLiquid);
    out.Store(t, liquid);
    out.Load(own, kWater);
    out.Store(t, water);
    iterations = i;
    last_change = change;
    speed = compressor.speed;
    recycle_flow_result = recycle_flow;
    // An inlet without flow has no share to report.
    recycle_fraction_result = inlet_flow != 0.0 ? recycle_flow / inlet_flow : 0.0;
    Stream discharge;
    discharge.Load(own, kCompressorOutlet);
    outlet_temperature = discharge.temperature;
    // The outlet pressure is the set point as well: a compressor that got
    // nothing with a state leaves no pressure to take its place.
    if (discharge.PressureKnown()) outlet_pressure = discharge.pressure;
    if (in_record.PressureKnown()) JudgeResult(outlet_pressure);
}

void ReCompTrain::JudgeResult(double P_out) {
    const std::string label = UnitLabel("Recycle-compressor train", name);
    const bool recycle_follows = control_mode == train_control::kRecycle || control_mode == train_control::kSurge;
    if (recycle_follows && compressor_mode == compressor_mode::kComplete && recycle_flow < 0.0) {
        NoteFinding(status::kImpossibleOperation,
                    CFormat("%s cannot reach its outlet pressure %.6g bar at %.6g rpm with a recycle of 0 or more: "
                            "on its curve the compressor passes %.6g ton/h where the inlet brings %.6g ton/h "
                            "(recycle %.6g ton/h, %.4g %%); %s",
                            label.c_str(), compressor.P_set, speed, compressor_flow, inlet_flow, recycle_flow,
                            100.0 * recycle_fraction_result,
                            control_mode == train_control::kRecycle
                                ? "raise its speed (SetReCompSpeedControl) or lower its outlet pressure "
                                  "(SetReCompPressureControl)"
                                // On the surge-control line the speed, and
                                // with it the flow, grows with the head.
                                : "raise its outlet pressure (SetReCompPressureControl) or lower its surge-control "
                                  "head (the second value of SetReCompSurgeConstraint), so that the surge-control "
                                  "line passes more, or run it in SPEED mode, at the speed that passes its inlet"),
                    FindingCause::kItsOwnSetting);
    }
    if (train_control_flag != 1) return;
    // A target no equation of state reaches is named as such, not as a
    // target the secant missed.
    if (OutsideEosPressure(label + ": target outlet pressure", target_pressure, "SetReCompTrainControl takes bar")) {
        return;
    }
    if (std::fabs(P_out - target_pressure) < secant_tolerance) return;
    const std::string reached = CFormat("inlet %.6g bar, target %.6g bar, outlet %.6g bar at %.6g rpm",
                                        inlet_pressure, target_pressure, P_out, speed);
    if (target_pressure < inlet_pressure) {
        NoteFinding(status::kImpossibleOperation,
                    label + " cannot lower the pressure to its target: " + reached +
                        "; it only raises it: give SetReCompTrainControl a target at or above the inlet's");
    } else if (!target_sought) {
        NoteFinding(status::kLoopNotConverged,
                    label + " does not seek its target (SetReCompTrainControl): " + reached +
                        "; a speed-lock group of the recycle loop whose last train it is seeks it: lock the train's "
                        "speed (SetReCompSpeedLock) and calculate it in the loop");
    } else {
        NoteFinding(status::kLoopNotConverged,
                    label + CFormat(" did not meet its target within %d secant steps: ", secant_steps) + reached +
                        CFormat(" (tolerance %g bar); raise the steps of SetReCompTrainControl, or give a target the "
                                "train reaches",
                                secant_tolerance));
    }
}

void ReCompTrain::UpdateResults() {
    // The compressor's list (flow and power; speed, flows at surge and zero
    // head and the heads only on curves) with the train's recycle.
    compressor.mode = compressor_mode;
    compressor.UpdateResults();
    results = compressor.results;
    // An inlet without flow has no share to report.
    results.values[1] = inlet_flow != 0.0 ? 100.0 * recycle_flow / inlet_flow : 0.0;
    results.values[2] = recycle_flow;
}

void ReCompTrain::GetResults(int* result_mode, int* count, std::span<double, CompressorResultList::kCount> values) {
    UpdateResults();
    *result_mode = compressor_mode;
    *count = results.count;
    std::copy(results.values.begin(), results.values.end(), values.begin());
}

void ReCompTrain::GetResultNames(std::span<std::string, 2 * CompressorResultList::kCount> names) {
    UpdateResults();
    for (int i = 0; i < CompressorResultList::kCount; ++i) {
        names[2 * i] = results.names[i];
        names[2 * i + 1] = results.units[i];
    }
}

void ReCompTrain::Print(std::string_view unit_name, std::ostream& out) {
    UpdateResults();
    const std::string field = text::pad(unit_name, 12, /*left_justify=*/true);
    const auto& v = results.values;
    if (compressor_mode == compressor_mode::kComplete) {
        out << "\n" << field
            << CFormat(" %12.3f %12.2f %12.2f %12.2f %12.2f %12.0f %12.0f %12.2f", v[0], v[2], v[3], v[4], v[5], v[6],
                       v[7], v[8]);
    } else {
        out << "\n" << field << CFormat(" %12.2f", compressor.power);
    }
}

// --- Dispatch -----------------------------------------------------------

void CalculateReCompTrain(Flowsheet& flowsheet, UnitEntry& unit, int&) {
    ReCompTrain& train = UnitObject(unit, unit.recomp_train);
    train.name = unit.name;
    if (train.control_mode != train_control::kNoCalc) {
        if (train.flow_count < 3) {
            RefuseUnit("ReCompTrain", unit.name,
                       CFormat("its flow curve has %d values; a curve needs 3 to %d", train.flow_count,
                               ReCompTrain::kCurveCapacity));
        }
        if (!train.design_speed_given) RefuseUnit("ReCompTrain", unit.name, "no design speed (SetReCompSpeedDesign)");
        if (!train.speed_given) RefuseUnit("ReCompTrain", unit.name, "no speed (SetReCompSpeedControl)");
        if (!train.outlet_pressure_given) {
            RefuseUnit("ReCompTrain", unit.name, "no outlet pressure (SetReCompPressureControl)");
        }
        if (train.configuration != train_configuration::kPlain && !(train.cooler.set_temperature > 0.0)) {
            RefuseUnit("ReCompTrain", unit.name, "its cooler has no outlet temperature (SetReCompCoolerControl)");
        }
    }
    // The optimiser moves a free outlet pressure.
    const bool free = train.pressure_free_code == free_code::kPressure &&
                      flowsheet.Settings().CalculationMode != calculation_mode::kSimulate;
    train.pressure_source = free ? SetPointSource{"SetReCompPressureFree", SetPointSource::Kind::kFree}
                                 : SetPointSource{"SetReCompPressureControl", SetPointSource::Kind::kControl};
    // Trains always run with 60 passes and the tolerance 1e-4.
    train.Calc(flowsheet.Settings().CompressorMode, 60, 1e-4);
}

void PrintReCompTrain(const UnitEntry& unit, std::ostream& out) {
    UnitObject(unit, unit.recomp_train).Print(unit.name, out);
}

SubFlowsheetView ReCompTrainSubFlowsheet(const UnitEntry& unit) {
    ReCompTrain& train = UnitObject(unit, unit.recomp_train);
    return SubFlowsheetView{&train.own, -1, train.iterations, train.last_change, std::string(), 0.0, 0};
}

CompressorResults ReCompTrainResults(const UnitEntry& unit) {
    ReCompTrain& train = UnitObject(unit, unit.recomp_train);
    train.UpdateResults();
    CompressorResults r;
    r.mode = train.compressor_mode;
    r.values.assign(train.results.values.begin(), train.results.values.end());
    for (int i = 0; i < train.results.count; ++i) r.names.emplace_back(train.results.names[i], train.results.units[i]);
    return r;
}

} // namespace orv::flowsheet
