// The `campaign` subcommand: a study of many analyses from a plan file.
#pragma once

#include <CLI/CLI.hpp>
#include <atomic>
#include <string>
#include <vector>

namespace shearsim {

struct CampaignArguments {
    std::string plan;
    std::string out_dir = "campaign-out";
    int jobs = 0;  // 0: the machine's cores
    std::string shard;
    bool collect = false;
    bool slurm = false;
    int array_size = 0;
    bool dry_run = false;
    bool restart = false;
    bool keep_runs = false;
    bool report = false;  // report.html of the study
    bool quiet = false;
    std::vector<std::string> sbatch_options;
};

void add_campaign_command(CLI::App& app, CampaignArguments& args);

// Runs the command; returns the exit status: 0 done, 1 a plan, input or
// file error (or parts missing at --collect, or a failed submission), 2 a
// usage error, 128 + signal when interrupted.
int campaign_command(const CampaignArguments& args, const std::atomic<int>* interrupt);

}  // namespace shearsim
