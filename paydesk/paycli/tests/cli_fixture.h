// The fixture of the paycli tests: a folder with its settings and resource
// copy, paycli run with words and a standard input, files written there.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "testsupport/company.h"

class PaycliTest : public ::testing::Test {
  protected:
    // Runs paycli with the words and `input` as its standard input; its
    // output and errors land in out_ and err_.
    int Run(std::vector<std::string> words, const std::string& input = "") {
        words.insert(words.begin(), "paycli");
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        std::istringstream in(input);
        std::streambuf* saved = std::cin.rdbuf(in.rdbuf());
        std::ostringstream out, err;
        const int rc = paycli::Main(static_cast<int>(argv.size()), argv.data(), out, err);
        std::cin.rdbuf(saved);
        out_ = out.str();
        err_ = err.str();
        return rc;
    }
    // Writes a file of the test's folder; its path.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = files_.Dir().file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    testsupport::CompanyFiles files_;
    std::string out_, err_;
};
