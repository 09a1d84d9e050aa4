/*
 * Writes a minimal PDF as text, noting where each object starts so that the cross-reference table
 * at the end can point to it.
 */
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace corvane::test {

// A PDF of one page of `width` by `height` points whose left half is black.
inline std::string pdfOf(int width, int height) {
    // The division drops a remainder: a width of 5 gives a black part 2 points wide.
    const std::string content =
        "0 0 0 rg 0 0 " + std::to_string(width / 2) + " " + std::to_string(height) + " re f\n";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
            std::to_string(height) + "] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is added. Objects are numbered from 1 in list
        // order, which the references between them rely on.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t table = pdf.size();
    // The count includes the free entry 0, so four objects give 5.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char entry[24];
        // An entry must be exactly 20 bytes, which the space before the newline completes.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(table) + "\n%%EOF\n";
    return pdf;
}

} // namespace corvane::test
